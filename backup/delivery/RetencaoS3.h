// Retention in a bucket: after a run, the job's folder in the bucket keeps the objects of the
// job's newest N runs and loses the older ones, as a folder does (backup/retencao/Retencao.h).
//
// Only what the job itself wrote can ever be deleted. Beside its objects the job keeps a small
// list object (".velbrak-<job>.lista"): one line per run with the name, size and ETag of every
// object the run left there. An object is deleted only when the list names it, its name is
// still one the job's name mask and set names make, and it is still the very object the run
// wrote (same size and ETag, checked again by the deletion itself); an object replaced since is
// not the job's any more and stays. An object under Object Lock is never asked to go before its
// retention ends: it stays listed and goes in a later run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/delivery/ClienteS3.h"

namespace velbrak::entrega {

struct TPedidoRetencaoS3 {
  std::string Trabalho;      // the job's identifier (retencao::IdentificadorTrabalho)
  int Manter = 0;            // runs to keep; 0 or less keeps everything and writes nothing
  std::string Mascara;       // the job's name mask
  std::string LinhasFontes;  // the job's source lines: its "_" lines name the sets
  // This run's objects that arrived whole, as their uploads answered (name, size, ETag).
  std::vector<TObjetoS3> Recebidos;
  // Every archive of the run arrived whole and the run lost nothing: only then do older runs go.
  bool Completo = false;
  std::string PastaTemporaria;  // a folder of this machine where the list is read and written
  std::string Quando;           // when the run started, as the list shows it ("" = now)
};

struct TResultadoRetencaoS3 {
  std::vector<std::string> Apagados;  // addresses (lugar + name) of the objects deleted
  std::vector<std::string> Mantidos;  // lines: listed objects left alone, and why
  std::vector<std::string> Falhas;    // lines: what could not be done
};

// lugar: the job's folder as messages name it (LugarS3). Throws only what the client throws
// for the run's stop.
TResultadoRetencaoS3 AplicarRetencaoS3(TClienteS3& cliente, const TPedidoRetencaoS3& pedido,
                                       const std::string& lugar);

// The name of the job's list object in its folder of the bucket.
std::string NomeListaS3(const std::string& trabalho);

// ---- the list object ------------------------------------------------------------------------

struct TObjetoGravadoS3 {
  std::string Nome;
  int64_t Tamanho = 0;
  std::string ETag;
};

struct TExecucaoGravadaS3 {
  std::string Quando;
  std::vector<TObjetoGravadoS3> Objetos;
};

// Lines that cannot be read (a cut last line, a hand edit) are skipped: the objects they named
// are then never deleted.
std::vector<TExecucaoGravadaS3> LerListaS3(const std::string& texto);
std::string TextoListaS3(const std::vector<TExecucaoGravadaS3>& execucoes, const std::string& trabalho);

}  // namespace velbrak::entrega
