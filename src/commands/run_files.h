// The files a run writes, made safe before it touches any: no written path
// is a file the run reads or another file it writes, every file replaced by
// rename is a regular file or absent, every Output's folder takes new
// files, and no other run writes the same files at the same time.
#pragma once

#include <string>

struct CRunOptions;
class CRunLock;

// Checks the files of this process's run and locks them in *lock. False
// after a message on standard error naming the file, its use and the
// problem; nothing has been written then. The writer of a job (or a run on
// its own) checks and locks the Outputs too; the other processes of a job
// only their own files, and share the writer's lock.
// statsJsonPath is --stats-json's path for this process ("": none).
bool PrepareRunFiles(const CRunOptions& options, const std::string& checkpointPath, const std::string& statsJsonPath,
                     bool writer, CRunLock* lock);
