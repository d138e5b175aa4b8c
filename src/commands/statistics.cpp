// Command 3: staff counted by total-salary band.
#include "commands/commands.h"
#include "console/console.h"
#include "store/store.h"

void case3() {
  int above = 0, middle = 0, below = 0;
  for (int k = 0; k < i_entry; k++) {
    int t = DATA[k].total_salary;
    if (t > 3000)
      above++;
    else if (t >= 2000)
      middle++;
    else if (t >= 1)
      below++;
    // a total of 0 or less belongs to no band
  }
  sayf("        总工资在3000元以上的职工人数有：    %d\n\n", above);
  sayf("        总工资在2000元至3000元的职工人数有：%d\n\n", middle);
  sayf("        总工资在2000元以下的职工人数有：    %d\n\n", below);
}
