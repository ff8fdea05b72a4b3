#pragma once

// A file with no name in the temporary folder ($TMPDIR, else /tmp), open for
// reading and writing: it holds what must not stay in memory and vanishes
// with its last descriptor, however the process ends. -1 on failure, errno
// then telling why.
int openUnnamedTemporaryFile();
