// Which Windows reparse points the file layer takes for links.
#ifndef VELMORA_PLATFORM_WINDOWS_LINKS_H_
#define VELMORA_PLATFORM_WINDOWS_LINKS_H_

// Whether a file carrying reparse tag tag leads to another file, as a
// symbolic link or a junction does; refused as the data file, as on POSIX.
// Every other tag (the cloud client's placeholders, deduplication,
// compression) marks an ordinary file that only some driver looks after.
bool reparse_tag_is_link(unsigned long tag);

#endif  // VELMORA_PLATFORM_WINDOWS_LINKS_H_
