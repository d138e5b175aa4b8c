// The five menu commands, each a dialogue over the record store.
#ifndef VELMORA_COMMANDS_COMMANDS_H_
#define VELMORA_COMMANDS_COMMANDS_H_

// 1: enters new records one after another, refusing existing IDs.
void case1();
// 2: lists every record, then waits for one answer.
void case2();
// 3: counts the records in three bands of total salary.
void case3();
// 4: looks records up by exact ID or exact name, query after query.
void case4();
// 5: replaces all fields of the first record with a given ID or name.
void case5();

#endif  // VELMORA_COMMANDS_COMMANDS_H_
