// Canonical candidates of one size, in a fixed order, written into the
// worker's parts; each complete one goes to AcceptCandidate.
#pragma once

struct CSearchWorker;

// Generator of C (pos codes placed so far; budget codes left for C, B and A).
void EnumerateMainArg(CSearchWorker* worker, int pos, bool hasStep, int budget);
// Generator of B; B[0] is already set, pos >= 1.
void EnumerateRecArg(CSearchWorker* worker, int pos, bool hasStep, bool hasX, int budget);
// Generator of A; A[0] is already set, pos >= 1.
void EnumerateBody(CSearchWorker* worker, int pos, bool hasStep, bool hasX, int budget);
