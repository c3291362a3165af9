#ifndef ZELNO_REST_H
#define ZELNO_REST_H

#include <any>

/** Registers the REST handlers; context is what they reach the node through. */
void StartREST(const std::any& context);
void InterruptREST();
void StopREST();

#endif // ZELNO_REST_H
