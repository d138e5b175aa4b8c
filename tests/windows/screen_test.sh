#!/bin/sh
# What only a console shows of the Windows build: velmora.exe under Wine
# inside tmux, typed at with Enter ("\r") and read back with its colours:
# the greeting and prompts green, the menu red, the password not echoed,
# the screen cleared after a menu answer, Chinese intact on the screen and
# in the file, in UTF-8 and in GBK; with NO_COLOR no colour at all; and a
# refusal on standard error intact; velmora-passwd without echo; and
# velmora-export.exe started alone in its console, as a double-click
# starts it, writing 职工工资表.xlsx and waiting for Enter.
#   screen_test.sh WIN_BUILD
# Exits 77 (skipped) when WIN_BUILD has no velmora.exe or tmux is missing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "${1:-$root/build-win}" && pwd)
if [ ! -f "$win/velmora.exe" ] || ! command -v tmux >/dev/null; then
  echo "screen_test: SKIPPED: needs $win/velmora.exe and tmux" >&2
  exit 77
fi

esc=$(printf '\033')
# "Pa55word", hashed by the Linux build's libxcrypt.
hash='$y$j9T$1EF7qQ2KddrWQqejD1Sw0.$zcH31th34m2MEdmQOvG1xVKVIwP9jDz6idgVXG/okK1'
sock="velmora-screen-$$"
dir=$(mktemp -d /tmp/velmora-screen-XXXXXX)
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "screen_test: $case: $*" >&2
  echo "--- the screen:" >&2
  tmux -L "$sock" capture-pane -p -e | sed -n '/./p' | cat -v >&2
  failures=$((failures + 1))
}

# The line the cursor is on, without its colours.
cursor_line() {
  y=$(tmux -L "$sock" display-message -p '#{cursor_y}')
  tmux -L "$sock" capture-pane -p -S "$y" -E "$y"
}

# Waits (ten seconds at most) until the cursor's line shows text; with a
# second argument "screen", until any line of the screen does.
await() {
  for _ in $(seq 100); do
    if [ "${2:-}" = screen ]; then
      tmux -L "$sock" capture-pane -p | grep -qF -- "$1" && return 0
    else
      cursor_line | grep -qF -- "$1" && return 0
    fi
    sleep 0.1
  done
  fail "no \"$1\" ${2:-where the cursor is}"
  return 1
}

# Types an answer and Enter once the cursor's line shows the prompt.
answer() {
  await "$1" || return 1
  tmux -L "$sock" send-keys -l -- "$2"
  tmux -L "$sock" send-keys Enter
}

# Fails unless the first text on the screen is in the colour of SGR code
# $2: the last colour sequence before it says so.
in_colour() {
  last=$(tmux -L "$sock" capture-pane -p -e | tr '\n' ' ' |
    sed "s/$1.*//" | grep -o "${esc}\[[0-9;]*m" | tail -n 1)
  [ "$last" = "${esc}[$2m" ] || fail "\"$1\" is not in colour $2"
}

# Fails unless the screen shows text.
shows() {
  tmux -L "$sock" capture-pane -p | grep -qF -- "$1" || fail "no \"$1\""
}

# Text in the case's encoding.
encoded() {
  if [ "$encoding" = GBK ]; then iconv -f UTF-8 -t GBK; else cat; fi
}

# One run: $1 names the case, $2 is the LC_ALL velmora.exe sees, $3 the
# data's encoding, $4 (optional) what the run shows: typed_run, or another
# function. Wine itself runs in a UTF-8 locale so that its console draws
# every character into tmux; cmd.exe then sets velmora's own, and
# NO_COLOR when the case is "no_colour".
run_case() {
  case=$1 encoding=$3 shows_run=${4:-typed_run}
  no_colour=""
  [ "$case" = no_colour ] && no_colour="set NO_COLOR=1&& "
  work="$dir/$case"
  mkdir "$work"
  case $case in
    refused_* | passwd) ;;  # no settings
    *) printf 'access_password = %s\n' "$hash" >"$work/velmora.conf" ;;
  esac
  printf 'E01\t\t张三\t3000\t800\t200\t150\t250\t4100\r\n' | encoded \
    >"$work/student_data.txt"
  program=velmora
  [ "$case" = passwd ] && program=velmora-passwd
  exe=$(printf 'Z:%s' "$win/$program.exe" | tr / '\\')
  cat >"$work/run.sh" <<RUN
cd "$work"
env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
  ${VELMORA_WINEPREFIX:+VELMORA_WINEPREFIX="$VELMORA_WINEPREFIX"} \
  sh "$root/scripts/wine.sh" cmd /c "${no_colour}set LC_ALL=$2&& $exe"
echo "[exit \$?]"
sleep 60
RUN
  tmux -L "$sock" -f /dev/null new-session -d -x 120 -y 40 "sh $work/run.sh"
  $shows_run
  tmux -L "$sock" kill-server 2>/dev/null || true
}

dialogue() {
  await "请输入正确密码" || return 1
  in_colour "尊敬的用户" 92
  in_colour "您好，请输入正确密码" 92
  tmux -L "$sock" send-keys -l "Pa55word"
  tmux -L "$sock" send-keys Enter
  await "请键入：" || return 1
  if tmux -L "$sock" capture-pane -p | grep -q "Pa55word"; then
    fail "the password is on the screen"
  fi
  in_colour "1.职工综合信息输入" 91
  in_colour "0. 退  出  系  统" 91
  in_colour "请键入：" 92
  shows "当前总人数：1"
  answer "请键入：" 2 || return 1
  await "退出请按0" screen || return 1
  if tmux -L "$sock" capture-pane -p | grep -q "尊敬的用户"; then
    fail "the greeting is still there after the menu answer: no clear"
  fi
  shows "张三"
  tmux -L "$sock" send-keys 0 Enter
  answer "请键入：" 1 || return 1
  for a in "ID号：/E02" "姓名：/李四" "基本工资：/1000" "职务工资：/200" \
    "津贴：/300" "医疗保险：/40" "公积金：/50" "总工资：/1500" \
    "是否继续录入：/0"; do
    answer "${a%%/*}" "${a#*/}" || return 1
  done
  answer "请键入：" 0 || return 1
  await "[exit 0]" screen
}

typed_run() { dialogue && check_file; }

# With NO_COLOR the console keeps its own colours throughout.
uncoloured() {
  await "请输入正确密码" || return 1
  tmux -L "$sock" send-keys -l "Pa55word"
  tmux -L "$sock" send-keys Enter
  await "请键入：" || return 1
  if tmux -L "$sock" capture-pane -p -e | grep -q "${esc}\[9[012]m"; then
    fail "colours despite NO_COLOR"
  fi
  answer "请键入：" 0 || return 1
  await "[exit 0]" screen || return 1
  # Only what the file held: nothing was entered.
  printf 'E01\t\t张三\t3000\t800\t200\t150\t250\t4100\r\n' >"$dir/want"
  cmp -s "$dir/want" "$work/student_data.txt" || fail "student_data.txt changed"
}

# Without settings the refusal, on standard error, reaches the console
# whole: each character in one write, none cut in two.
refusal() {
  await "[exit 1]" screen || return 1
  shows "无法读取配置文件 velmora.conf"
  shows "启动时会自动设置。"
}

# velmora-passwd asks twice without echo and stores a yescrypt hash, its
# salt from BCryptGenRandom.
new_password() {
  answer "请输入新的访问密码：" "Pa55word" || return 1
  answer "请再次输入新的访问密码：" "Pa55word" || return 1
  await "[exit 0]" screen || return 1
  shows "访问密码已设置。"
  if tmux -L "$sock" capture-pane -p | grep -q "Pa55word"; then
    fail "the password is on the screen"
  fi
  grep -q '^access_password = \$y\$' "$work/velmora.conf" ||
    fail "no yescrypt hash in velmora.conf: $(cat "$work/velmora.conf")"
}

# The typed name is stored as typed, in the case's encoding, with the line
# ends of the file.
check_file() {
  want=$(printf 'E01\t\t张三\t3000\t800\t200\t150\t250\t4100\r\nE02\t\t李四\t1000\t200\t300\t40\t50\t1500\r\n' |
    encoded | od -An -tx1)
  got=$(od -An -tx1 "$work/student_data.txt")
  [ "$got" = "$want" ] || fail "student_data.txt is not as typed:
$(cat -A "$work/student_data.txt")"
}

# velmora-export.exe alone on a console of its own, without cmd.exe and
# without arguments: what Explorer does on a double-click. $1 names the
# case, $2 is what the run shows.
run_alone() {
  case=$1
  work="$dir/$case"
  mkdir "$work"
  printf '0001\t\t张三\t-500\t0800\t200\t150\t250\t4100\r\n' \
    >"$work/student_data.txt"
  printf 'an earlier export\n' >"$work/职工工资表.xlsx"
  exe=$(printf 'Z:%s' "$win/velmora-export.exe" | tr / '\\')
  cat >"$work/run.sh" <<RUN
cd "$work"
env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
  ${VELMORA_WINEPREFIX:+VELMORA_WINEPREFIX="$VELMORA_WINEPREFIX"} \
  sh "$root/scripts/wine.sh" '$exe'
echo "[exit \$?]"
sleep 60
RUN
  tmux -L "$sock" -f /dev/null new-session -d -x 120 -y 40 "sh $work/run.sh"
  $2
  tmux -L "$sock" kill-server 2>/dev/null || true
}

# The workbook replaces the earlier file, the window says where and how
# many records, and stays until Enter.
double_click() {
  await "按回车键关闭窗口……" || return 1
  shows "已把 1 条记录导出到："
  shows "$(printf 'Z:%s' "$work/职工工资表.xlsx" | tr / '\\')"
  sleep 1
  if tmux -L "$sock" capture-pane -p | grep -qF "[exit"; then
    fail "the window did not wait for Enter"
  fi
  tmux -L "$sock" send-keys Enter
  await "[exit 0]" screen || return 1
  cells=$(/usr/bin/python3 -c '
import sys, openpyxl
row = list(openpyxl.load_workbook(sys.argv[1]).active.iter_rows())[1]
print(" ".join("%s:%s" % (c.data_type, c.value) for c in row))
' "$work/职工工资表.xlsx" 2>&1)
  [ "$cells" = "s:0001 s:张三 s:-500 s:0800 s:200 s:150 s:250 n:4100" ] ||
    fail "职工工资表.xlsx holds: $cells"
  [ ! -e "$work/职工工资表.xlsx.tmp" ] || fail "the temporary file is left"
}

run_case utf8 C.UTF-8 UTF-8
run_case gbk C GBK
run_case no_colour C.UTF-8 UTF-8 uncoloured
run_case refused_utf8 C.UTF-8 UTF-8 refusal
run_case refused_gbk C GBK refusal
run_case passwd C.UTF-8 UTF-8 new_password
run_alone export_double_click double_click
if [ $failures -ne 0 ]; then
  echo "screen_test: $failures failures" >&2
  exit 1
fi
echo "screen_test: passed"
