// The operator's guide on POSIX systems: velmora-passwd beside velmora,
// or make run in the source tree, and the manual pages.
#include "platform/guide.h"

const char* guide_set_password() {
  return "请在同一目录中运行 velmora-passwd 设置访问密码（尚未安装时为源代码"
         "目录中的 build/velmora-passwd）；在源代码目录中用 make run "
         "启动时会自动设置。";
}

std::string guide_manual(const char* program) {
  return std::string("详见 man ") + program + "。\n";
}
