#pragma once

// Scheduling of the thread that sleeps to the pacing deadlines.
namespace nl::host {

// Fine timer slack and a short scheduling slice for the calling thread; its nice value stays.
void PrepareTimingThread();

}  // namespace nl::host
