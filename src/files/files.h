// File access that differs between Windows and POSIX, behind plain functions: opening a
// file with no stream buffer of its own, 64-bit file positions, a file's length.
// Everything else uses the standard streams as they are.
#ifndef TESSARUNE_FILES_FILES_H
#define TESSARUNE_FILES_FILES_H

#include <cstdint>
#include <cstdio>

// Opens name with fopen's mode ("rb" or "wb") and turns the stream's own buffer off, so
// that each read and write moves the caller's bytes straight between its buffer and the
// file, with no copy on the way. Returns nullptr when the open fails; prints nothing.
std::FILE* open_unbuffered(const char* name, const char* mode);

// Moves file to byte position from its start, past 2 and 4 GiB too. Returns false when
// the file cannot be positioned (a pipe, say).
bool seek_to(std::FILE* file, std::uint64_t position);

// Stores the file's length in *length by moving to its end; the position is left there.
// Returns false when the file cannot be positioned.
bool find_length(std::FILE* file, std::uint64_t* length);

#endif  // TESSARUNE_FILES_FILES_H
