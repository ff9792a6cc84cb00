// The program's own temporary files: a file that is rewritten whole (charge
// file, DIREZAR.DAT, directory files) is first written to a temporary file
// beside it, which is synced and renamed over the old one. A crash before the
// rename leaves the temporary file behind; the next start removes it.
//
// A temporary file is named ".<name>.direzar-tmp-XXXXXX" (the X six letters
// or digits) in the directory of the file it will replace. Nothing else is
// ever taken for one: a user's file needs that exact shape to be touched.
// Its writer holds an exclusive flock on it until it is renamed or removed,
// so the clean-up of a second program started in the same directory leaves
// the temporary files of a running one alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The directory part of "path": "." without one, "/" for a file in the root.
std::string DirectoryOf(const std::string& path);

// Writes the "size" bytes at "data" to "fd", going on after short writes
// and interruptions. False with errno set on failure (ENOSPC when the file
// takes no more).
bool WriteAll(int fd, const void* data, size_t size);

// Syncs the directory of "path", so that a rename, unlink or create in it
// survives a power loss. Errors are ignored (not every file system syncs
// directories).
void SyncDirectoryOf(const std::string& path);

// Creates a temporary file for "path" in its directory with the mode a new
// file gets (0666 less the umask), opened for reading and writing,
// close-on-exec, and locked (flock LOCK_EX) by this process. Returns the descriptor and its name in "*temp", or -1 with errno
// set. The caller writes it, syncs it and renames it over "path", or unlinks
// it; closing the descriptor releases the lock.
int CreateTempFileFor(const std::string& path, std::string* temp);

// Whether "name" (a directory entry, without directory) is the name of one of
// the program's temporary files.
bool IsOwnTempName(std::string_view name);

// Removes the program's temporary files in "dir" that no running process
// holds (left by a crash or a kill during a rewrite). Only regular files of
// the exact shape above are touched. Returns how many were removed.
int RemoveStaleTempFiles(const std::string& dir);

}  // namespace ui
