// Databases made with the embedded engine for a test: a table of rows and, where a run writes
// its notices, the product database's notice tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/firebird/FbCliente.h"
#include "suporte/apoio.h"

namespace teste {

// The product database's notice tables, from the fixture file.
inline void CriarTabelasProduto(nutil::TFbConexao& c) {
  std::string sql = Ler((fs::path(CORVANE_TEST_DIR) / "fixtures" / "produto.sql").string());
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

// The embedded engine's connection to a database file.
inline nutil::TParametrosConexao Local(const fs::path& caminho) {
  nutil::TParametrosConexao p;
  p.base = caminho.string();
  p.usuario = "SYSDBA";
  return p;
}

// A small database with a table "dados" of `linhas` rows (id, "linha <id>"), made with the
// embedded engine, with the notice tables when produto.
inline void CriarBase(const fs::path& caminho, bool produto = true, int linhas = 50) {
  fs::create_directories(caminho.parent_path());
  auto c = nutil::TFbConexao::Criar(Local(caminho));
  c->Executar("create table dados (id integer not null primary key, texto varchar(100))");
  for (int i = 0; i < linhas; ++i)
    c->Executar("insert into dados values (?, ?)", {int64_t{i}, std::string("linha ") + std::to_string(i)});
  if (produto) CriarTabelasProduto(*c);
}

}  // namespace teste
