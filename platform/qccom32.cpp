#include "qccom32.h"
// Filled in by the serial component work.
