/*
 * Defines the one mutex instance that everything including the header shares.
 */
#include <node/cs_main.h>

RecursiveMutex cs_main;
