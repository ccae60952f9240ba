// The journal, the account file and the log, kept open from one step on the
// accounts to the next, so that a step neither opens nor closes them. The
// lock file is kept by account_lock.h on its own; the binding file, used at
// a logon only, is opened per step.
//
// A kept descriptor is the file its name named when it was opened; another
// process may have put another file in its place since (a delete or a set
// of every balance renames a new account file over the old, as the
// converter's swap does; an admin removes a file, restores one from a
// backup, or moves the log away to rotate it). So under the lock each step
// looks at the name once (a stat of the path it was opened by: while the
// descriptor is held its inode cannot be reused, so the same device and
// inode mean the same file), and the caller opens the name afresh when it
// names another file or none. That stat also gives the size the step needs.
//
// A descriptor is kept for the process that opened it (a forked child opens
// its own) and the file system it came through (tests hand in one per case).
// Over NFS nothing is kept past a step: the client neither revalidates what
// another client wrote while a file stays open nor writes its own dirty
// pages back but at a flush or a close, so there every file is opened at
// its first use in a step, and what the step wrote through is flushed and
// closed before the lock is given back (close-to-open consistency).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"

enum class KeptAccountFile { journal, accounts, log };

// A step begins, under the lock just taken (`networked`: its folder is on
// NFS), and ends, before the lock is given back: over NFS the files the
// step wrote are flushed and every file is closed. Called by the lock for
// the outermost lock a process holds.
void beginAccountFilesStep(FileSystem& files, bool networked);
void endAccountFilesStep(FileSystem& files);

// The descriptor kept for `which`, when it is still the file its name
// names; `named` is that name's stat (looked at once in a step; a later
// call in the same step answers from it). -1 when none is kept or it is no
// longer named (it is then closed, flushed first when written through): the
// caller opens the name afresh and keeps what it opened. Outside a step the
// name is looked at on every call.
int checkedAccountFile(KeptAccountFile which, FileSystem& files, struct stat& named);
// Keeps `fd`, just opened by `path` through `files`, in place of whatever
// was kept for `which`; `opened` gets its fstat. -1 (`fd` closed, errno
// set) when the fstat fails.
int keepAccountFile(KeptAccountFile which, int fd, const std::string& path, FileSystem& files, struct stat& opened);
// The descriptor kept for `which` through `files` by this process, with no
// look at its name (-1: none): the journal's mark is flushed on the
// descriptor it was written on, after the lock.
int keptAccountFile(KeptAccountFile which, FileSystem& files);
// Closes what is kept for `which` (the step replaced the file, or found it
// could not be used).
void forgetAccountFile(KeptAccountFile which, FileSystem& files);
// The step wrote into `which` through its descriptor, without a flush: one
// not flushed since is flushed before it is closed (a log moved away by a
// rotation keeps the step's lines), and over NFS before the lock goes.
void accountFileWritten(KeptAccountFile which);
// The journal's descriptor was flushed: nothing of it waits.
void accountFileFlushed(KeptAccountFile which);
// The forks that made this process, counted from the first call in the
// process that made it (a fork handler, so no getpid() per step): a
// descriptor kept at another count is a parent's, and not to be used.
uint64_t accountFilesForkCount();
// Counts the (re)openings of `which`: a cache of what a kept file holds is
// good only while this stays the same.
uint64_t accountFileOpening(KeptAccountFile which);
