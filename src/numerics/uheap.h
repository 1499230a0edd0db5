// How the process keeps the memory it frees. A fit over a week of records
// allocates and frees vectors of megabytes again and again; given back to
// the system each time, each new one is mapped afresh, page by page, which
// costs a long heating fit about a tenth of its time.
#pragma once

namespace numerics {

// Blocks up to 32 MiB come from the heap, and freed memory stays in it for
// the next allocation instead of going back to the system (the process's
// peak is what it was). Call once at start, before any threads.
void KeepFreedMemory();

// Gives the memory that is free now back to the system: a long-running
// program calls it when a piece of work is done.
void ReturnFreedMemory();

}  // namespace numerics
