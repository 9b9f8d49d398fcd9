// The output's whole life: built beside its name, written through one buffer, put in
// place whole or not at all, and never left half made, whatever ends the run.
//
// An Output is in one of these states, and only these:
//
//   closed     No file, nothing registered. Every Output starts here, open_output falls
//              back here when it fails, and finish_output and abandon_output always end
//              here.
//   open       A new file in the output's folder, open for writing (file), in one of two
//              kinds:
//                nameless  Linux, where the file system allows (O_TMPFILE): the file has
//                          no name at all, so nothing can be left behind, even by a
//                          process killed outright. Nothing is registered.
//                named     elsewhere: the file is called temporary, ".tessarune-PROCESS-N"
//                          in the output's folder, made there exclusively and registered
//                          for the interrupt handler as it was made (the handler never
//                          sees a name whose file another process holds).
//   placing    Inside finish_output only: everything is written, and the file is being
//              closed and put at the output's name (a named file is closed first; a
//              nameless one once it has the name, its only way to be reached). Where
//              nothing stands there it takes the name at once. Where something does, that
//              is looked at (a nameless file looks first where the last output placed
//              found an older one, as in a batch run again: the same judgement, one try
//              fewer): a folder, or one of the files the output must keep (the
//              picture read, the list), by identity, or on Windows a read-only file, is
//              refused, and so is any older output in a folder where files can be made
//              but not renamed or removed (Linux: append-only); anything else is replaced
//              whole by a rename (a nameless file is first given a registered temporary
//              name to rename from).
//
//   placed ahead
//              A crop made ahead (Linux, nameless), given its name before its turn by
//              place_ahead, only where nothing stood there, and closed. Its name is held
//              until its turn keeps it (keep_placed_ahead) or it is unplaced
//              (unplace_ahead); a signal that ends the run first takes it away.
//
// append_output moves nothing between states: it fills the buffer, writes it out when
// full, and remembers a failed write (failed) so that finish_output reports it. An output
// is opened for a length: bytes past it are a failed write, and so is an output that
// ends short of it, so that a fault in what is appended can never make a file whose
// header and length disagree, nor write without end.
//
// Whatever ends the run: a signal whose default would end the process (POSIX) or a
// console event (Windows: Ctrl+C, Ctrl+Break, closing the console) removes a registered
// temporary first, and takes away the outputs placed ahead of their turns, then ends the
// process as it would have (Windows: status 1; POSIX: by the signal, or where the system
// spares the process that (the first process of a PID namespace), with status 128 + the
// signal's number). A file-size limit smaller than the output is a failed write, as a
// full disk is. Only a process killed outright (SIGKILL, a power cut) while its output
// has a temporary name leaves that file behind; one killed so while outputs are placed
// ahead leaves them, each whole, for the entries right after the last one begun.
#ifndef TESSARUNE_OUTPUT_OUTPUT_H
#define TESSARUNE_OUTPUT_OUTPUT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

#if defined(TESSARUNE_SMALL_BUFFERS)
// The fuzz build: a buffer so small that small outputs are written in many pieces.
constexpr std::size_t kOutputBufferSize = 37;
#else
// The output is written in pieces of this size (docs/benchmark.md says how it was
// chosen).
constexpr std::size_t kOutputBufferSize = 256 * 1024;
#endif

// Room for an output's bytes before they are written out. One output at a time uses one.
struct OutputBuffer {
  unsigned char bytes[kOutputBufferSize];
};

// The most outputs open at once: the one at an entry's turn and those made ahead of
// theirs (workers.h holds no more). Windows registers each for its console handler.
constexpr int kMostOutputsOpen = 33;

// The files an output must never replace: the picture it is cut from and the list.
constexpr int kMostKeptFiles = 2;

struct KeptFiles {
  FileId files[kMostKeptFiles];
  int count;
};

// One output from open_output to finish_output or abandon_output. Data only: the calls
// below read and change it, the caller owns it.
struct Output {
  Name name;                            // where it goes
  std::size_t folder;                   // units of name that are its folder's
                                        // (folder_length), where the new file is made
  KeptFiles keep;                       // what it may never replace
  FileHandle file;                      // open for writing, or kNoFile when closed
  bool nameless;                        // whether the open file has no name (O_TMPFILE)
  NameUnit temporary[kLongestPath + 1]; // a named file's name while it has one, or empty
  OutputBuffer* buffer;                 // what it is written through
  std::size_t buffered;                 // bytes of the buffer not yet written
  std::uint64_t length;                 // the bytes it is to hold, no more, no fewer
  std::uint64_t appended;               // the bytes appended so far, at most length
  bool failed;                          // whether a write failed
  const std::atomic<bool>* cancel;      // a crop made ahead: set once it is no longer
                                        // wanted, which fails its next append; else null
  FileId id;                            // made ahead on POSIX: the new file, as
                                        // create_unseen learnt it for placing ahead
  int held;                             // placed ahead of its turn: which name the signal
                                        // handler holds for it; else -1
};

// Opens a new, empty file for the output called name, of length bytes, beside it, with
// the permissions a new file of that name would get (POSIX: 0666 less the umask), into
// *output; keep says what it must never replace. Prints "ファイルオープンエラー" and name,
// and leaves *output closed, when it cannot be created (no such folder, no permission).
bool open_output(const Name& name, const KeptFiles& keep, std::uint64_t length,
                 Output* output);

// For a crop made ahead of its turn: opens a new file for the output called name, as
// open_output does, written through buffer, printing nothing; the file is one that no
// one can see yet: nameless (Linux), or a registered temporary (Windows). False, and
// closed, where it could not be made so (a POSIX file system without O_TMPFILE, no
// /proc) or not be made at all: the crop is then made at its turn. Safe on any thread.
// Once *cancel is set (by another thread), the next append fails the output, so that a
// long crop no longer wanted ends within a buffer's bytes.
bool open_output_ahead(const Name& name, const KeptFiles& keep, std::uint64_t length,
                       OutputBuffer* buffer, const std::atomic<bool>* cancel,
                       Output* output);

// The buffer open_output writes through, for an open_output_ahead on the same thread
// between two outputs of its own: a buffer in use since the run's first output, whose
// pages are in memory already.
OutputBuffer* turn_output_buffer();

// Writes out what is buffered, so that the output is whole on disk; it stays open, for
// finish_output at its turn, place_ahead or abandon_output. With replacing (an older file likely
// stands at the name), the file's bytes are started on their way to the disk now, by the
// caller's thread: a file system may do that when a file is renamed over another (ext4,
// btrfs), which would else fall to the rename at the entry's turn. False when a write
// has failed. REQUIRES: output is open.
bool write_out_output(Output* output, bool replacing);

// Appends length bytes to the output; with bytes null, length zeros. Bytes that would take
// it past the length it was opened for are not written, and count as a failed write.
// After a failed write nothing more is written. REQUIRES: output is open.
void append_output(Output* output, const unsigned char* bytes, std::uint64_t length);

// Appends count rows of row_bytes each, the first at first and each next stride bytes
// after it, each followed by padding zeros: the same bytes, with the same checks, as
// append_output for each row and its padding in turn. REQUIRES: output is open.
void append_rows(Output* output, const unsigned char* first, std::uint64_t stride,
                 std::uint64_t count, std::uint64_t row_bytes, std::uint64_t padding);

// Writes out what is buffered, closes the file and puts it at the output's name, which it
// replaces whole (a file there, or a link: the file a link led to is left alone). Returns
// whether it is in place. Prints "ファイルライトエラー" and the name when a write or the
// close failed or fewer bytes were appended than the output was opened for,
// "ファイルオープンエラー" and the name when what stands at the name may not be replaced
// (see placing above) or the file cannot be put there. On failure nothing new is left
// and what stood at the name is whole. REQUIRES: output is open. Leaves it closed.
bool finish_output(Output* output);

// Who places an output ahead of its turn. The signal handler waits for a placing under
// way on another thread, so a thread that can take a signal blocks them meanwhile.
enum class PlacingThread {
  kWorker,       // a thread start_thread started: every signal blocked from its start
  kSignalTaker,  // any other (list mode's driver): the signals are blocked meanwhile
};

// What place_ahead did with a crop made ahead.
enum class AheadPlacing {
  kPlaced,     // at its name, closed; held until keep_placed_ahead or unplace_ahead
  kNotPlaced,  // something stands at the name, or it cannot be placed ahead here (Windows,
               // a signal ending the run): still open, for finish_output at its turn or
               // abandon_output
  kUnwritten,  // closing it failed: nothing of it is left, and it is closed
};

// For a crop made ahead (open_output_ahead, written out by write_out_output) once every
// entry before it is in place: gives it its name where nothing stands there, never
// replacing anything, and closes it, printing nothing. A name placed ahead is held until
// the entry's turn keeps it or it is unplaced, and a signal that ends the run first takes
// it away again (where it still leads to the file placed), so that what the run leaves
// is what it would have left placing each at its turn. REQUIRES: ready_places_ahead was
// called; one thread places at a time.
AheadPlacing place_ahead(Output* output, PlacingThread thread);

// At the entry's turn: the output placed ahead stays, as if finish_output had placed it
// now where nothing stood. By the thread that places outputs at their turns.
void keep_placed_ahead(Output* output);

// The turn of an output placed ahead will not come (its batch ended before it, its line
// changed, its picture changed): its name is taken away again where it still leads to
// the file placed, and what stands there otherwise is left alone.
void unplace_ahead(Output* output);

// Called by the thread that places outputs at their turns, before any output is placed
// ahead of its turn: from then on a signal that ends the run takes away those still
// held (POSIX: the ending signals are taken over now). Whether outputs can be placed
// ahead on this system at all (Windows: no, each is placed at its turn).
bool ready_places_ahead();

// Whether the last output that finish_output placed found an older file at its name, as
// each one of a batch run again does: a hint for what is done ahead of a turn. Read by
// the thread that places outputs.
bool last_output_found_older();

// Called once as a run starts. Where the system would drop the signals that end a run
// unless they are caught (POSIX: the first process of a PID namespace, a container
// started without an init), takes them over now, so that they end it as anywhere else.
// Elsewhere does nothing: they are taken over as the first temporary name is made.
void end_runs_on_signals();

// Closes the file and removes it, printing nothing: the crop failed on its own side.
// REQUIRES: output is open. Leaves it closed.
void abandon_output(Output* output);

#endif  // TESSARUNE_OUTPUT_OUTPUT_H
