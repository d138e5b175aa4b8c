// The operator's guide on Windows: the programs sit side by side in the
// folder of the records, started by a double-click, with README.txt.
#include "platform/guide.h"

const char* guide_set_password() {
  return "请双击同一文件夹中的 velmora-passwd.exe 设置访问密码。";
}

std::string guide_manual(const char*) {
  return "详见与程序放在一起的 README.txt。\n";
}
