// The least the Windows build's saves can cost on this machine, as the
// benchmark's Windows rows compare them, measured under Wine beside them:
// an entry's line appended with one WriteFile and one FlushFileBuffers; a
// modification's table written to a new file, flushed, closed and renamed
// over the old one. Prints the two medians of its rounds, in milliseconds
// per save: "entry MS" and "modification MS".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 200;
constexpr int kTableRows = 1000;
constexpr int kModifications = 50;

[[noreturn]] void die(const char* what) {
  fprintf(stderr, "velmora-floor: %s failed (%lu)\n", what, GetLastError());
  exit(1);
}

double now_ms() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return 1e3 * static_cast<double>(t.QuadPart) /
         static_cast<double>(f.QuadPart);
}

// A data-file line of the size the benchmark's records take.
std::string line_of(int k) {
  char s[96];
  snprintf(s, sizeof s, "E%04d\t\tworker%d\t%d\t%d\t%d\t%d\t%d\t%d\r\n", k, k,
           5000 + k % 97, 1200 + k % 97, 300 + k % 97, 210 + k % 97,
           480 + k % 97, 5810 + 3 * (k % 97));
  return s;
}

void write_whole(HANDLE h, const std::string& bytes) {
  DWORD wrote;
  if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote,
                 nullptr) ||
      wrote != bytes.size())
    die("WriteFile");
}

HANDLE create(const char* name, DWORD how, DWORD access) {
  HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) die("CreateFile");
  return h;
}

double entry() {
  HANDLE h = create("floor.txt", CREATE_ALWAYS, FILE_APPEND_DATA);
  double t0 = now_ms();
  for (int k = 0; k < kEntries; k++) {
    write_whole(h, line_of(k));
    if (!FlushFileBuffers(h)) die("FlushFileBuffers");
  }
  double t = now_ms() - t0;
  CloseHandle(h);
  DeleteFileA("floor.txt");
  return t / kEntries;
}

double modification() {
  std::string table;
  for (int k = 0; k < kTableRows; k++) table += line_of(k);
  HANDLE h = create("floor.txt", CREATE_ALWAYS, GENERIC_WRITE);
  write_whole(h, table);
  CloseHandle(h);
  double t0 = now_ms();
  for (int m = 0; m < kModifications; m++) {
    h = create("floor.tmp", CREATE_NEW, GENERIC_WRITE);
    write_whole(h, table);
    if (!FlushFileBuffers(h)) die("FlushFileBuffers");
    CloseHandle(h);
    if (!MoveFileExA("floor.tmp", "floor.txt",
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      die("MoveFileEx");
  }
  double t = now_ms() - t0;
  DeleteFileA("floor.txt");
  return t / kModifications;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 3;
  std::vector<double> e, m;
  for (int r = 0; r < std::max(rounds, 1); r++) {
    e.push_back(entry());
    m.push_back(modification());
  }
  printf("entry %.3f\nmodification %.3f\n", median(e), median(m));
  return 0;
}
