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
#include "comuns_teste/servidor.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

namespace teste {

namespace fs = std::filesystem;

inline fs::path PastaTemporaria(const std::string& nome) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path p = fs::temp_directory_path() / ("corvane-run-" + std::to_string(::getpid()) + "-" +
                                            info->test_suite_name() + "-" + info->name() + "-" + nome);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

inline std::string Ler(const fs::path& p) { return Ler(p.string()); }

inline Saida Rodar(const std::string& comando) {
  std::string cmd = comando + " 2>&1";
  FILE* f = ::popen(cmd.c_str(), "r");
  Saida s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.texto.append(buf, n);
  int st = ::pclose(f);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

inline std::string Citar(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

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
    raiz = PastaTemporaria("raiz");
    config.DefinirDirPrograma((raiz / "programa").string());
    fs::create_directories(raiz / "programa");
    tn.Job = velbrak::TJob();
    tn.Job.EditDestino = (raiz / "destino0").string() + "/";
    tn.Job.MemoBackup = "";
    tn.Job.EditMascara = "YYMMDDHHNN";
  }
  void TearDown() override { fs::remove_all(raiz); }
  fs::path raiz;
  nutil::InteracaoRoteiro ui;
  nutil::TConfig config;
  velbrak::TSessaoBackup tn{ui, config};
};

// The product database's notice tables, from the fixture file.
inline void CriarTabelasProduto(nutil::FbConexao& c) {
  std::string sql = Ler(fs::path(CORVANE_TEST_DIR) / "fixtures" / "produto.sql");
  std::stringstream ss(sql);
  std::string linha, comando;
  while (std::getline(ss, linha)) {
    if (linha.rfind("--", 0) == 0) continue;
    comando += linha + "\n";
    if (linha.find(';') != std::string::npos) {
      std::string c1 = comando.substr(0, comando.find(';'));
      if (c1.find_first_not_of(" \n") != std::string::npos && c1.find("commit") == std::string::npos)
        c.Executar(c1);
      comando.clear();
    }
  }
}

// A small database with some rows, made with the embedded engine.
inline void CriarBase(const fs::path& caminho, bool produto = true) {
  fs::create_directories(caminho.parent_path());
  nutil::ParametrosConexao p;
  p.base = caminho.string();
  p.usuario = "SYSDBA";
  auto c = nutil::FbConexao::Criar(p);
  c->Executar("create table dados (id integer not null primary key, texto varchar(100))");
  for (int i = 0; i < 50; ++i)
    c->Executar("insert into dados values (?, ?)", {int64_t{i}, std::string("linha ") + std::to_string(i)});
  if (produto) CriarTabelasProduto(*c);
}

inline nutil::ParametrosConexao Local(const fs::path& caminho) {
  nutil::ParametrosConexao p;
  p.base = caminho.string();
  p.usuario = "SYSDBA";
  return p;
}

inline Servidor ServidorDeTeste() { return ServidorDoAmbiente().value_or(Servidor{}); }

inline velbrak::TEntradaBase Entrada(const std::string& servidor, const std::string& porta,
                                     const std::string& base, const std::string& usuario,
                                     const std::string& senha) {
  velbrak::TEntradaBase e;
  e.EditServidor = servidor;
  e.EditPorta = porta;
  e.EditBase = base;
  e.EditUser = usuario;
  e.EditSenha = senha;
  e.FSenha.clear();
  return e;
}

}  // namespace teste
