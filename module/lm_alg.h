// The module's main process: the hand-shake with the host and the signal
// loop that serves the destruct request.
#pragma once

class TLAlgorithm;

// The device definition's constructor of the algorithm object. Null: no
// object could be made.
TLAlgorithm* AlgoCreate();

typedef TLAlgorithm* LmAlgCreateFn();

// Creates the algorithm with AlgoCreate, answers the host's signal 3 and
// then serves signal 4 for ever. Never returns.
void LmAlgInit();

// LmAlgInit with the creator given (so that the hand-shake can be driven
// with any algorithm object). Never returns.
void LmAlgServe(LmAlgCreateFn* create);
