// The standard descriptors 0, 1 and 2, made safe before anything is opened.
#ifndef VELMORA_FRONTEND_DESCRIPTORS_H_
#define VELMORA_FRONTEND_DESCRIPTORS_H_

// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
// so that no file the program opens later becomes standard input or
// output and takes the dialogue's bytes. Call first thing in main. False
// when one of them could not be filled; the program must then stop.
bool open_standard_descriptors();

#endif  // VELMORA_FRONTEND_DESCRIPTORS_H_
