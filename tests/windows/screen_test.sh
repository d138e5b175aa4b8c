#!/bin/sh
# What only a console shows of the Windows build: velmora.exe under Wine
# inside tmux, typed at with Enter ("\r") and read back with its colours:
# the greeting and prompts green, the menu red, the password not echoed,
# the screen cleared after a menu answer, Chinese intact on the screen and
# in the file, in UTF-8 and in GBK, also where it straddles the end of one
# console read; with NO_COLOR no colour at all; a refusal on standard error
# intact, file names in it too; velmora-passwd without echo. Started from
# cmd.exe, as from a command prompt, no program waits at its end; started
# alone on a console of its own, as by a double-click, every program asks
# for Enter before its window closes, however it ends, and velmora-export
# without arguments writes 职工工资表.xlsx. Neither velmora,
# velmora-passwd nor velmora-import starts in the system folder.
#   screen_test.sh WIN_BUILD
# The cases run side by side, VELMORA_SCREEN_JOBS (8) at once.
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
# Each case's pane has a tmux server of its own, on a socket in this run's
# own folder: none starts while the last one is still going away, and no
# other run's server (one left by a killed run whose process number this
# one has) answers in its place; the end stops every one left.
sock=""
# What starts Wine in a pane's script: itself in a UTF-8 locale, so that its
# console draws every character into tmux, in the test's prefix.
wine="env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
  ${VELMORA_WINEPREFIX:+VELMORA_WINEPREFIX=\"$VELMORA_WINEPREFIX\"} \
  sh \"$root/scripts/wine.sh\""
dir=$(mktemp -d /tmp/velmora-screen-XXXXXX)
trap 'for s in "$dir"/tmux-*; do
    [ ! -S "$s" ] || tmux -S "$s" kill-server 2>/dev/null || true
  done
  rm -rf "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failures=0

fail() {
  echo "screen_test: $case: $*" >&2
  echo "--- the screen:" >&2
  tmux -S "$sock" capture-pane -p -e | sed -n '/./p' | cat -v >&2
  failures=$((failures + 1))
}

# The line the cursor is on, without its colours.
cursor_line() {
  y=$(tmux -S "$sock" display-message -p '#{cursor_y}')
  tmux -S "$sock" capture-pane -p -S "$y" -E "$y"
}

# Waits (thirty seconds at most: a loaded machine starts Wine slowly)
# until the cursor's line shows text; with a second argument "screen",
# until any line of the screen does.
await() {
  for _ in $(seq 300); do
    if [ "${2:-}" = screen ]; then
      tmux -S "$sock" capture-pane -p | grep -qF -- "$1" && return 0
    else
      cursor_line | grep -qF -- "$1" && return 0
    fi
    sleep 0.1
  done
  fail "no \"$1\" ${2:-where the cursor is}"
  return 1
}

# Where the cursor is: column,row.
cursor_at() {
  tmux -S "$sock" display-message -p '#{cursor_x},#{cursor_y}'
}

# Waits (ten seconds at most) until the cursor has left $1 and stayed put
# for two looks: the console has read and echoed what was typed.
echoed() {
  last=$1 still=0
  for _ in $(seq 100); do
    sleep 0.1
    now=$(cursor_at)
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$now
    [ "$now" != "$1" ] && [ $still -ge 2 ] && return 0
  done
  fail "the console did not echo what was typed"
  return 1
}

# Sends keys to the pane once Wine's console has taken the pane's
# terminal out of line mode: keys that come before, as they can at a
# program's start on a loaded machine, go through the terminal's own line
# editing (echoed there, Enter a line feed) and never reach the program
# as typed.
keys() {
  tty=$(tmux -S "$sock" display-message -p '#{pane_tty}')
  for _ in $(seq 300); do
    if stty -F "$tty" -a 2>/dev/null | grep -q -- '-icanon'; then
      tmux -S "$sock" send-keys "$@"
      return
    fi
    sleep 0.1
  done
  fail "Wine's console did not take the terminal"
  return 1
}

# Types an answer and Enter once the cursor's line shows the prompt.
answer() {
  await "$1" || return 1
  keys -l -- "$2"
  keys Enter
}

# Starts the case's pane on its run.sh, in a tmux server of its own. A
# server that went away before its session was made (tmux says so) is
# started again, twice at most, as the log says: run.sh has run no
# further than its program's start, which nothing has typed at yet.
new_pane() {
  sock="$dir/tmux-$case"
  for try in 1 2 3; do
    tmux -S "$sock" -f /dev/null new-session -d -x 120 -y 40 \
      "sh $work/run.sh" && tmux -S "$sock" has-session 2>/dev/null &&
      return 0
    tmux -S "$sock" kill-server 2>/dev/null || true
    [ $try -eq 3 ] || echo "screen_test: $case: tmux did not start, again" >&2
    sleep 1
  done
  fail "no tmux server would start"
  return 1
}

# Fails unless the first text on the screen is in the colour of SGR code
# $2: the last colour sequence before it says so.
in_colour() {
  last=$(tmux -S "$sock" capture-pane -p -e | tr '\n' ' ' |
    sed "s/$1.*//" | grep -o "${esc}\[[0-9;]*m" | tail -n 1)
  [ "$last" = "${esc}[$2m" ] || fail "\"$1\" is not in colour $2"
}

# Fails unless the screen shows text, also where the console broke it over
# two lines.
shows() {
  tmux -S "$sock" capture-pane -p | tr -d '\n' | grep -qF -- "$1" ||
    fail "no \"$1\""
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
$wine cmd /c "${no_colour}set LC_ALL=$2&& $exe"
echo "[exit \$?]"
exec sleep 600
RUN
  new_pane && $shows_run
  tmux -S "$sock" kill-server 2>/dev/null || true
}

dialogue() {
  await "请输入正确密码" || return 1
  in_colour "尊敬的用户" 92
  in_colour "您好，请输入正确密码" 92
  keys -l "Pa55word"
  keys Enter
  await "请键入：" || return 1
  if tmux -S "$sock" capture-pane -p | grep -q "Pa55word"; then
    fail "the password is on the screen"
  fi
  in_colour "1.职工综合信息输入" 91
  in_colour "0. 退  出  系  统" 91
  in_colour "请键入：" 92
  shows "当前总人数：1"
  answer "请键入：" 2 || return 1
  await "退出请按0" screen || return 1
  if tmux -S "$sock" capture-pane -p | grep -q "尊敬的用户"; then
    fail "the greeting is still there after the menu answer: no clear"
  fi
  shows "张三"
  keys 0 Enter
  answer "请键入：" 1 || return 1
  # The whole record on one line, its name beginning 4095 characters in:
  # a first read of 4096 bytes of the line ends in the middle of its
  # bytes. Typed in two pieces, the second once the console has echoed
  # the first, so that Wine's own reads of the terminal do not cut the
  # character before the program sees it.
  await "ID号：" || return 1
  at=$(cursor_at)
  keys -l -- "E02$(printf '%4092s' '')"
  echoed "$at" || return 1
  keys -l -- "李四 1000 200 300 40 50 1500 0"
  keys Enter
  answer "请键入：" 0 || return 1
  # From a command prompt the program ends without asking for Enter.
  await "[exit 0]" screen
}

typed_run() { dialogue && check_file; }

# With NO_COLOR the console keeps its own colours throughout.
uncoloured() {
  await "请输入正确密码" || return 1
  keys -l "Pa55word"
  keys Enter
  await "请键入：" || return 1
  if tmux -S "$sock" capture-pane -p -e | grep -q "${esc}\[9[012]m"; then
    fail "colours despite NO_COLOR"
  fi
  answer "请键入：" 0 || return 1
  await "[exit 0]" screen || return 1
  # Only what the file held: nothing was entered.
  printf 'E01\t\t张三\t3000\t800\t200\t150\t250\t4100\r\n' >"$dir/want"
  cmp -s "$dir/want" "$work/student_data.txt" || fail "student_data.txt changed"
}

# Without settings the refusal, on standard error, reaches the console
# whole: each character in one write, none cut in two; it names the program
# that sets the password as a Windows clerk starts it.
refusal() {
  await "[exit 1]" screen || return 1
  shows "无法读取配置文件 velmora.conf"
  shows "请双击同一文件夹中的 velmora-passwd.exe 设置访问密码。"
}

# velmora-passwd asks twice without echo and stores a yescrypt hash, its
# salt from BCryptGenRandom.
new_password() {
  answer "请输入新的访问密码：" "Pa55word" || return 1
  answer "请再次输入新的访问密码：" "Pa55word" || return 1
  await "[exit 0]" screen || return 1
  shows "访问密码已设置。"
  if tmux -S "$sock" capture-pane -p | grep -q "Pa55word"; then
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

# A file name in a message, as typed on the command line or set in the
# environment, is shown in the console's code page like the rest of it.
named_in_gbk() {
  case=named_in_gbk
  work="$dir/$case"
  mkdir "$work"
  export_exe=$(printf 'Z:%s' "$win/velmora-export.exe" | tr / '\\')
  velmora_exe=$(printf 'Z:%s' "$win/velmora.exe" | tr / '\\')
  cat >"$work/run.sh" <<RUN
cd "$work"
$wine cmd /c "set LC_ALL=C&& $export_exe 不存在.txt"
echo "[exit \$?]"
$wine cmd /c "set LC_ALL=C&& set VELMORA_CONFIG=工资.conf&& $velmora_exe"
echo "[exit \$?]"
exec sleep 600
RUN
  new_pane
  await "velmora-passwd.exe" screen || return 1
  shows "velmora-export: 无法打开数据文件 不存在.txt："
  shows "无法读取配置文件 工资.conf（"
  tmux -S "$sock" kill-server 2>/dev/null || true
}

# One program started by Wine straight from the tmux pane, without cmd.exe:
# alone on its console, as a double-clicked program is on its window. $1
# names the case, $2 the program, the rest are its arguments; the folder
# holds velmora.conf unless the case's name says "unset" and a data file,
# unless it says "no_data" or the caller put one there already.
own_window() {
  case=$1 program=$2
  shift 2
  work="$dir/$case"
  mkdir -p "$work"
  case $case in
    *unset*) ;;
    *) printf 'access_password = %s\n' "$hash" >"$work/velmora.conf" ;;
  esac
  case $case in
    *no_data*) ;;
    *) [ -e "$work/student_data.txt" ] ||
      printf 'E01\t\t张三\t3000\t800\t200\t150\t250\t4100\r\n' \
        >"$work/student_data.txt" ;;
  esac
  cat >"$work/run.sh" <<RUN
cd "$work"
# Ctrl-C and Ctrl-Z reach the console as keys, as on a Windows console.
stty -isig
$wine "$win/$program.exe" $*
echo "[exit \$?]"
exec sleep 600
RUN
  new_pane
}

# The last words ($3) stay on the screen: the window asks for Enter and
# the program waits; then the keys $1 end it with the exit status $2 (any,
# when empty: Ctrl-C ends a Windows program with a status of Wine's).
held_then_closed() {
  await "按回车键关闭窗口……" || return 1
  shows "$3"
  sleep 0.5
  if tmux -S "$sock" capture-pane -p | grep -qF "[exit"; then
    fail "the window did not wait for Enter"
    return 1
  fi
  # shellcheck disable=SC2086 # the keys are separate words
  keys $1
  await "[exit $2" screen
}

# Every way each program ends, in a window of its own: one case each.
farewell() {
  own_window farewell velmora &&
    answer "请输入正确密码" Pa55word && answer "请键入：" 0 &&
    held_then_closed Enter "0]" "欢迎再次使用"
}
end_of_input() {
  own_window end_of_input velmora &&
    await "请输入正确密码" && keys C-z Enter &&
    held_then_closed "C-z Enter" "1]" "您好，请输入正确密码"
}
refused_login() {
  own_window refused_login velmora &&
    answer "请输入正确密码" a && answer "请重新输入" b && answer "请重新输入" c &&
    held_then_closed Enter "1]" "sorry"
}
settings_unset() {
  own_window settings_unset velmora &&
    held_then_closed C-c "" "velmora-passwd.exe"
}
bad_argument() {
  own_window bad_argument velmora --bogus &&
    held_then_closed Enter "2]" "无法识别的参数“--bogus”"
}
asked_for_help() {
  own_window help velmora --help &&
    held_then_closed Enter "0]" "详见与程序放在一起的 README.txt。"
}
passwd_set() {
  own_window passwd_set velmora-passwd &&
    answer "请输入新的访问密码：" Pa55word &&
    answer "请再次输入新的访问密码：" Pa55word &&
    held_then_closed Enter "0]" "访问密码已设置。"
}
passwd_unchanged() {
  own_window passwd_unchanged velmora-passwd &&
    answer "请输入新的访问密码：" Pa55word &&
    answer "请再次输入新的访问密码：" Other55 &&
    held_then_closed Enter "1]" "两次输入的密码不一致，访问密码未改变。"
}
passwd_version() {
  own_window passwd_version velmora-passwd --version &&
    held_then_closed Enter "0]" "velmora-passwd "
}
export_written() {
  own_window export_written velmora-export --tsv &&
    held_then_closed Enter "0]" "张三"
}
export_no_data() {
  own_window export_no_data velmora-export &&
    held_then_closed Enter "1]" "无法打开数据文件 student_data.txt"
}
export_bad_argument() {
  own_window export_bad_argument velmora-export --to latin1 &&
    held_then_closed Enter "2]" "不支持的编码"
}
import_nothing_named() {
  own_window import_nothing_named velmora-import &&
    held_then_closed Enter "2]" "缺少要导入的文件"
}

# velmora-export without arguments, as Explorer starts it: the workbook
# replaces the earlier file, the window says where and how many records,
# and stays until Enter.
double_click() {
  work="$dir/export_double_click"
  mkdir "$work"
  printf '0001\t\t张三\t-500\t0800\t200\t150\t250\t4100\r\n' \
    >"$work/student_data.txt"
  printf 'an earlier export\n' >"$work/职工工资表.xlsx"
  own_window export_double_click velmora-export &&
    held_then_closed Enter "0]" "已把 1 条记录导出到：" || return 1
  shows "$(printf 'Z:%s' "$work/职工工资表.xlsx" | tr / '\\')"
  cells=$(/usr/bin/python3 -c '
import sys, openpyxl
row = list(openpyxl.load_workbook(sys.argv[1]).active.iter_rows())[1]
print(" ".join("%s:%s" % (c.data_type, c.value) for c in row))
' "$work/职工工资表.xlsx" 2>&1)
  [ "$cells" = "s:0001 s:张三 s:-500 s:0800 s:200 s:150 s:250 n:4100" ] ||
    fail "职工工资表.xlsx holds: $cells"
  [ ! -e "$work/职工工资表.xlsx.tmp" ] || fail "the temporary file is left"
}

# In the system folder, where "run as administrator" starts a program,
# velmora, velmora-passwd and velmora-import refuse to start, saying why
# and what to do, and leave no file there.
system_folder() {
  case=system_folder
  system32="${VELMORA_WINEPREFIX:-$root/build-win/wineprefix}/drive_c/windows/system32"
  printf 'ID,姓名,基本工资,职务工资,津贴,医疗保险,公积金,总工资\r\n' >"$dir/table.csv"
  printf 'E01,张三,3000,800,200,150,250,4100\r\n' >>"$dir/table.csv"
  table=$(printf 'Z:%s' "$dir/table.csv" | tr / '\\')
  for program in velmora velmora-passwd velmora-import; do
    status=0 args=""
    [ $program = velmora-import ] && args=$table
    (cd "$system32" && eval "$wine" '"$win/$program.exe" $args' \
      <"$dir/answers" >"$dir/out" 2>"$dir/err") || status=$?
    grep -qF "是 Windows 的系统文件夹" "$dir/err" &&
      grep -qF "以管理员身份运行" "$dir/err" && [ $status -eq 1 ] ||
      { echo "screen_test: $case: $program: [exit $status] $(cat "$dir/err")" >&2
        failures=$((failures + 1)); }
    for name in velmora.conf student_data.txt student_data.txt.lock; do
      if [ -e "$system32/$name" ]; then
        echo "screen_test: $case: $program left $name there" >&2
        rm -f "$system32/$name"
        failures=$((failures + 1))
      fi
    done
  done
}

# The cases run side by side, each with its tmux server, its folder and
# its Wine processes, since nearly all of a case's time is waiting for
# Wine; a case's failures and messages go to files of its own, shown in
# the cases' order at the end. At most $jobs at once, with a slot taken
# from the fifo before a case starts and put back when it ends.
jobs=${VELMORA_SCREEN_JOBS:-8}
mkfifo "$dir/slots"
exec 3<>"$dir/slots"
for _ in $(seq "$jobs"); do echo >&3; done
names=""

# Runs case $1, the function $2 with the rest as its arguments, once a
# slot is free.
start() {
  this_case=$1
  shift
  names="$names $this_case"
  read -r _ <&3
  (
    failures=0
    "$@" || true
    tmux -S "$dir/tmux-$this_case" kill-server 2>/dev/null || true
    echo $failures >"$dir/$this_case.failures"
    echo >&3
  ) 2>"$dir/$this_case.err" &
}

printf 'Pa55word\nPa55word\n' >"$dir/answers"
start utf8 run_case utf8 C.UTF-8 UTF-8
start gbk run_case gbk C GBK
start no_colour run_case no_colour C.UTF-8 UTF-8 uncoloured
start refused_utf8 run_case refused_utf8 C.UTF-8 UTF-8 refusal
start refused_gbk run_case refused_gbk C GBK refusal
start passwd run_case passwd C.UTF-8 UTF-8 new_password
start named_in_gbk named_in_gbk
for name in farewell end_of_input refused_login settings_unset bad_argument; do
  start $name $name
done
start help asked_for_help
for name in passwd_set passwd_unchanged passwd_version export_written \
  export_no_data export_bad_argument import_nothing_named; do
  start $name $name
done
start export_double_click double_click
start system_folder system_folder
wait
for name in $names; do
  cat "$dir/$name.err" >&2
  failures=$((failures + $(cat "$dir/$name.failures" 2>/dev/null || echo 1)))
done
if [ $failures -ne 0 ]; then
  echo "screen_test: $failures failures" >&2
  exit 1
fi
echo "screen_test: passed"
