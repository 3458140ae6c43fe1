// The base of the classes that own something a copy must not share: a handle, a descriptor, a
// lock, a signal handler, a folder that goes when its owner goes. It sits in the lowest layer
// so that every layer can use it, and calls nothing of the system.
#pragma once

namespace plataforma {

// Taken privately: the derived class can be neither copied nor assigned, and it is moved only
// where it says how.
class TSemCopia {
 public:
  TSemCopia(const TSemCopia&) = delete;
  TSemCopia& operator=(const TSemCopia&) = delete;

 protected:
  TSemCopia() = default;
  ~TSemCopia() = default;
};

}  // namespace plataforma
