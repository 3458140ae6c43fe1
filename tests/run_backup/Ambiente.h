// What the run tests share: temporary folders, databases made with the embedded engine or on
// the test server, and reading archives back with independent tools.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/job/SessaoBackup.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/firebird/FbCliente.h"
#include "comuns_teste/bases.h"
#include "comuns_teste/servidor.h"
#include "comuns_teste/shell.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

namespace teste {

namespace fs = std::filesystem;

inline std::string Ler(const fs::path& p) { return Ler(p.string()); }

// The names in a ZIP archive as unzip lists them, sorted.
inline std::vector<std::string> NomesNoZip(const fs::path& zip) {
  std::stringstream ss(Rodar("unzip -Z1 " + Citar(zip.string())).texto);
  std::vector<std::string> nomes;
  std::string l;
  while (std::getline(ss, l))
    if (!l.empty()) nomes.push_back(l);
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// A backup session over a fresh folder of its own, with the program's folder inside it and no
// answers remembered; its job has no source folders and writes to destino0/ with a mask of the
// day and minute.
class SessaoEmPasta : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = pasta.caminho();
    config.DefinirDirPrograma((raiz / "programa").string());
    fs::create_directories(raiz / "programa");
    tn.Job = velbrak::TJob();
    tn.Job.PastasDestino = (raiz / "destino0").string() + "/";
    tn.Job.PastasOrigem = "";
    tn.Job.MascaraNome = "YYMMDDHHNN";
  }
  PastaTemp pasta{"run"};
  fs::path raiz;
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  velbrak::TSessaoBackup tn{ui, config};
};

inline Servidor ServidorDeTeste() { return ServidorDoAmbiente().value_or(Servidor{}); }

inline velbrak::TEntradaBase Entrada(const std::string& servidor, const std::string& porta,
                                     const std::string& base, const std::string& usuario,
                                     const std::string& senha) {
  velbrak::TEntradaBase e;
  e.Servidor = servidor;
  e.Porta = porta;
  e.Banco = base;
  e.Usuario = usuario;
  e.TextoSenha = senha;
  e.SenhaOculta.clear();
  return e;
}

// An entry of a local database file, with SYSDBA's account (the embedded engine takes any
// password).
inline velbrak::TEntradaBase EntradaLocal(const fs::path& base) {
  return Entrada("", "", base.string(), "SYSDBA", "x");
}

#ifdef VELBRAK
// velbrak on the console (no display) on the job file; resto is shell text.
inline std::string Velbrak(const fs::path& job, const std::string& resto) {
  return std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + Citar(VELBRAK) + " " +
         Citar(job.string()) + " " + resto;
}

// Sets keys of the job on the console, each "Key=value" one word; its exit code.
inline int Definir(const fs::path& job, const std::vector<std::string>& chaves) {
  std::string resto = "--definir";
  for (const std::string& c : chaves) resto += " " + Citar(c);
  return Rodar(Velbrak(job, resto)).codigo;
}

// Adds an entry of a local database with SYSDBA's account (the password typed on standard
// input); its exit code.
inline int AdicionarBase(const fs::path& job, const fs::path& base) {
  return Rodar("printf 'x\\n' | " +
               Velbrak(job, "--adicionar-base '' '' " + Citar(base.string()) + " SYSDBA"))
      .codigo;
}

// The job file of a plain console run: the one file raiz/fontes/a.txt as its source,
// raiz/destino/ as its destination and the local database base as its one entry; false when
// velbrak refused a step.
inline bool JobDeUmaBase(const fs::path& job, const fs::path& raiz, const fs::path& base) {
  Escrever((raiz / "fontes" / "a.txt").string(), "alfa");
  return Definir(job, {"MemoBackup=" + (raiz / "fontes").string() + "/",
                       "EditDestino=" + (raiz / "destino").string() + "/"}) == 0 &&
         AdicionarBase(job, base) == 0;
}
#endif

}  // namespace teste
