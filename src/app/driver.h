// The parallel search: one region, one worker per thread, sizes in order.
#pragma once

struct CSearchWorker;

// Runs the whole search on the runtime's default number of threads.
// Returns the process exit status: 0, or 1 when a worker could not be allocated.
int RunParallelSearch();

// The size loop of one thread.
void RunSearch(CSearchWorker* worker, int threadIndex, int threadCount);
