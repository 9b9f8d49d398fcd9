// What differs between Windows and POSIX, behind plain functions: how a name reaches the
// system's open calls and the console, 64-bit file positions, a file's length, and how
// text streams end their lines. Everything else uses the standard streams as they are.
#ifndef TESSARUNE_PLATFORM_PLATFORM_H
#define TESSARUNE_PLATFORM_PLATFORM_H

#include <cstdint>
#include <cstdio>

// How a name was, or is to be, handed to the system.
enum class NameForm {
  kAsGiven,  // its bytes as they are (on Windows, in the ANSI code page)
  kUtf8,     // UTF-8, opened through its UTF-16 form with the wide calls (Windows only)
};

// Where text streams write CR LF for LF and read CR LF as LF themselves (Windows), a list
// read as bytes drops the CR before a line's LF, as a text-mode read would.
#if defined(_WIN32)
constexpr bool kTextStreamsEndLinesWithCrLf = true;
#else
constexpr bool kTextStreamsEndLinesWithCrLf = false;
#endif

// With true, from now on every name is UTF-8 decoded from a UTF-16 list: on Windows it
// is opened only through its UTF-16 form and printed in the ANSI code page, with "?" for
// what the code page cannot show, and an output name made from it loses its whole last
// character. With false, names are as given again (as at the start). On POSIX, where
// names are bytes and UTF-8 is the convention, nothing changes either way.
void use_utf8_names(bool utf8);

// Opens name for binary reading with no stream buffer of its own, so that each read moves
// bytes straight into the caller's buffer. First as given (unless use_utf8_names(true) was
// called); on Windows, when that fails and the name is valid UTF-8 with at least one byte
// past ASCII, as UTF-8. Stores in *form how it opened. Returns nullptr when it cannot be
// opened; prints nothing.
std::FILE* open_input(const char* name, NameForm* form);

// Opens name with fopen's mode ("rb" or "wb"), spelled as form says, with no stream
// buffer of its own. Returns nullptr when that fails; prints nothing.
std::FILE* open_as(const char* name, const char* mode, NameForm form);

// Removes the file called name, spelled as form says.
void remove_as(const char* name, NameForm form);

// Writes name to standard output as this run prints names: as its bytes, or after
// use_utf8_names(true) on Windows, converted to the ANSI code page.
void print_name(const char* name);

// After use_utf8_names(true) on Windows, removes what is left at the end of name of a UTF-8
// character whose last byte was cut off, so that an output name loses whole characters.
// Elsewhere it leaves name as it is.
void trim_cut_character(char* name);

// Reads length bytes at byte position of file (past 2 and 4 GiB too) into buffer, where
// the stream's own position does not matter. Returns how many arrived, fewer when the
// file ends sooner, or -1 when reading failed (a folder, a device error).
std::int64_t read_at(std::FILE* file, std::uint64_t position, void* buffer,
                     std::size_t length);

// Stores the file's length in *length. Returns false when the file cannot be positioned
// (a pipe, say), so that it has no length to read at.
bool find_length(std::FILE* file, std::uint64_t* length);

// For a list whose bytes are not 8-bit text (UTF-16): the list file called name, opened
// in text mode and read up to byte position, as a stream in binary mode at that position.
// Where text and binary streams are the same (POSIX) it is list itself, so a pipe works
// too. Returns nullptr when it cannot be reopened.
std::FILE* reopen_binary(std::FILE* list, const char* name, std::uint64_t position);

#endif  // TESSARUNE_PLATFORM_PLATFORM_H
