// What a job wrote where: every archive and volume a run of the job left in a folder or on a
// server, with its size and time, so that a later run replaces only files the job itself wrote
// and nobody changed since.
//
// The facts come from two places: the job's record in its state folder (beside its history,
// "<history name>.gravados"; kept in the session's memory for a job never saved), which every
// run updates as it writes, and the retention list of each folder (".velbrak-<job>.lista",
// Retencao.h), which older runs with retention on left. A local file is the job's when either
// names it and it is still a regular file of the recorded size and modification time; a file
// on a server, when the record names its address with the size and time the server gives now.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velbrak::retencao {

// A file as the record keeps it: its size in bytes and its modification time (nanoseconds for
// a local file, the server's seconds for a remote one; -1 when the server does not tell).
struct TMarca {
  int64_t Tamanho = -1;
  int64_t Modificado = -1;
  bool operator==(const TMarca&) const = default;
};

class TRegistroGravados {
 public:
  // arquivo: the job's record in its state folder, or "" to keep it in memoria alone (a job
  // never saved; the caller keeps the text between runs). trabalho: the job's identifier of
  // the retention lists (IdentificadorTrabalho). A record that cannot be read counts as empty:
  // nothing is then the job's, so nothing is replaced.
  TRegistroGravados(std::string arquivo, std::string trabalho, std::string* memoria = nullptr);

  // Whether the local file caminho is one the job wrote and nobody changed since.
  bool DoTrabalho(const std::string& caminho) const;
  // Whether the file at this address (a server's file, no password in it) is the job's: the
  // record names it with this size and time.
  bool DoTrabalhoRemoto(const std::string& endereco, const TMarca& agora) const;

  // Records the local file caminho as it is now; "" or why the record could not be saved.
  std::string Registrar(const std::string& caminho);
  // Records a file the job wrote on a server, with what the server tells of it.
  std::string RegistrarRemoto(const std::string& endereco, const TMarca& marca);

  const std::string& Arquivo() const { return arquivo_; }

 private:
  std::string Gravar();

  std::string arquivo_;
  std::string trabalho_;
  std::string* memoria_;
  std::map<std::string, TMarca> gravados_;
};

// The record of a job file in the state folder: its history's name with ".gravados".
std::string CaminhoRegistroGravados(const std::string& arquivoJob);

// The text of a record and back (lines that cannot be read are skipped).
std::string TextoRegistro(const std::map<std::string, TMarca>& gravados);
std::map<std::string, TMarca> LerRegistro(const std::string& texto);

}  // namespace velbrak::retencao
