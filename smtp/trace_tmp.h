/*
 * Appends a line per call to a trace file, stamped with the milliseconds since that file was
 * opened. Each source file including it has its own clock.
 */
#pragma once
#include <windows.h>
#include <cstdio>
static inline void TraceAt(const char* what)
{
    static LARGE_INTEGER f, t0;
    static FILE* out;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (!out) { QueryPerformanceFrequency(&f); out = fopen("C:\\o-trace.txt", "a"); t0 = now; }
    if (!out) return;
    fprintf(out, "%9.3f %s\n", (now.QuadPart - t0.QuadPart) * 1000.0 / f.QuadPart, what);
    /* Flushed per line, so the trace survives an abrupt end. */
    fflush(out);
}
