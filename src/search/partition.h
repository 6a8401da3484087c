// The split of the candidate sequence over computers and threads.
#pragma once

struct CSearchWorker;

// When set, receives each candidate this thread would evaluate instead of
// the evaluation; lets tests observe the exact sequence. Null in the program.
using CCandidateHook = void (*)(CSearchWorker* worker);
extern CCandidateHook g_CandidateHook;

// Counts the candidate and, when it belongs to this computer and thread,
// stores lengthA in the worker and evaluates it.
void AcceptCandidate(CSearchWorker* worker, int lengthA);
