// The host's side of the load-module hand-shake (signals 3 and 4), run from
// the calling process towards the module's main process. Unlike the module's
// side it never waits for ever: a module that does not answer, or whose main
// process ends, gives a clear error.
#pragma once

#include <stdexcept>
#include <string>

#include "kernel/ose.h"

class ProgAPI;
class TLAlgorithm;

namespace plat {

class LmHandShakeError : public std::runtime_error {
public:
    explicit LmHandShakeError(const std::string& what) : std::runtime_error(what) {}
};

class LmHandShake {
public:
    // Sends signal 3 carrying api to main and waits up to timeoutMs for its
    // answer. Answers the algorithm object's root view as the module sent it
    // (the module may send null). Raises LmHandShakeError on time-out or when
    // main has ended.
    static TLAlgorithm* Exchange(PROCESS main, ProgAPI* api, unsigned timeoutMs);

    // Sends signal 4 to main and waits up to timeoutMs for its answer.
    // Raises LmHandShakeError as Exchange does.
    static void Destruct(PROCESS main, unsigned timeoutMs);
};

}  // namespace plat
