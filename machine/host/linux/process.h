// The host process: its start-up (standard output and the end of the process are machine.h's).
#pragma once

namespace host {

// The host's start-up, first thing in main (and before the first file is created, by the file
// service itself): opens descriptors 0 to 2 on /dev/null where they are closed, so that no file
// takes them; ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG and is
// reported as a full disk (101), and SIGPIPE, so that output to a pipe nobody reads fails with
// EPIPE instead of ending the process. Safe to call more than once.
void start();

}  // namespace host
