// The routines that R reaches through .Call, registered in init.cpp.
#ifndef TARNU_BINDING_H
#define TARNU_BINDING_H

#include <Rinternals.h>

extern "C" {
SEXP tarnu_calculate(SEXP columns);
SEXP tarnu_esat(SEXP temperature, SEXP phase);
}

#endif  // TARNU_BINDING_H
