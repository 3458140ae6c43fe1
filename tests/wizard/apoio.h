// Helpers of the wizard's tests: a fresh folder per test, real databases made with isql, a
// damaged copy, the real tools and the test server's connection values.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

namespace teste {

namespace fs = std::filesystem;

inline bool Existe(const std::string& caminho) { return plataforma::ArquivoExiste(caminho); }

// ---- the real Firebird tools ------------------------------------------------------------------
inline const nutil::TFirebirdInstall& Firebird() {
  static const nutil::TFirebirdInstall fb = nutil::LocalizarFirebird();
  return fb;
}
inline std::string Gfix() {
  return Firebird().gfix.empty() ? plataforma::LocalizarPrograma("gfix") : Firebird().gfix;
}
inline std::string Gbak() {
  return Firebird().gbak.empty() ? plataforma::LocalizarPrograma("gbak") : Firebird().gbak;
}
inline std::string Isql() {
  if (!Firebird().isql.empty()) return Firebird().isql;
  std::string i = plataforma::LocalizarPrograma("isql-fb");
  return i.empty() ? plataforma::LocalizarPrograma("isql") : i;
}

// Runs a program with a text on its standard input; returns its exit code and output.
inline int Rodar(const std::string& programa, const std::vector<std::string>& args,
                 std::string* saida = nullptr, const std::optional<std::string>& entrada = std::nullopt) {
  plataforma::TOpcoesProcesso op;
  op.entrada = entrada;
  plataforma::TProcesso p;
  if (!p.Iniciar(programa, args, op)) return -2;
  std::string s;
  char buf[4096];
  long n;
  while ((n = p.Ler(buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  if (saida) *saida = s;
  return p.Aguardar();
}

inline std::string Sql(const std::string& s) {
  std::string r;
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r;
}

// Runs an isql script (which names its own database); throws when isql reports anything.
inline void RodarIsql(const std::string& script) {
  std::string saida;
  int rc = Rodar(Isql(), {"-q", "-b"}, &saida, script);
  if (rc != 0 || !saida.empty()) throw std::runtime_error("isql: " + saida);
}

// A database at caminho (a local path or a server/port:path name) with page size 4096, a
// table T of linhas rows, and whatever extra adds.
inline void CriarBanco(const std::string& caminho, int linhas = 200, const std::string& extra = "",
                       const std::string& usuario = "SYSDBA", const std::string& senha = "") {
  std::string s = "create database '" + Sql(caminho) + "' user '" + Sql(usuario) + "'" +
                  (senha.empty() ? "" : " password '" + Sql(senha) + "'") +
                  " page_size 4096;\n"
                  "create table t (id integer primary key, nome varchar(100));\n"
                  "commit;\n"
                  "set term ^;\n"
                  "execute block as declare i integer = 0; begin while (i < " +
                  std::to_string(linhas) +
                  ") do begin insert into t values (:i, 'MARCADOR-' || :i || '-abcdefghijklmnopqrstuvwxyz'); "
                  "i = i + 1; end end^\n"
                  "set term ;^\n"
                  "commit;\n" +
                  extra;
  RodarIsql(s);
}

// Overwrites the line index of a data page of table T (page size 4096), so that gfix reports
// a data page error while most rows can still be read.
inline void Danificar(const std::string& caminho) {
  std::string b = Ler(caminho);
  const size_t ps = 4096;
  std::vector<size_t> paginas;
  for (size_t p = 0; (p + 1) * ps <= b.size(); ++p)
    if (b[p * ps] == 5 && b.substr(p * ps, ps).find("MARCADOR") != std::string::npos) paginas.push_back(p);
  if (paginas.empty()) throw std::runtime_error("no data page of T in " + caminho);
  const size_t p = paginas[paginas.size() / 2];
  std::fstream f(caminho, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(p * ps + 24));
  const std::string lixo(64, '\xFF');
  f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
  if (!f.good()) throw std::runtime_error("cannot damage " + caminho);
}

// The number of rows of table T, through an embedded attachment.
inline long LinhasDeT(const std::string& banco) {
  std::string saida;
  Rodar(Isql(), {"-q", "-b", banco, "-user", "SYSDBA"}, &saida,
        std::string("select 'N=' || count(*) from t;\n"));
  auto p = saida.find("N=");
  return p == std::string::npos ? -1 : std::strtol(saida.c_str() + p + 2, nullptr, 10);
}

// ---- stand-ins for failure injection -------------------------------------------------------------
inline std::string VersaoReal() {
  // The build string inside the real gbak, which the stand-ins repeat.
  const std::string b = Ler(Gbak());
  const size_t p = b.find("LI-V");
  return p == std::string::npos ? "" : b.substr(p + 4, b.find_first_not_of("0123456789.", p + 4) - p - 4);
}

// A stand-in for gbak or gfix: for one switch it does what acao says, otherwise it is the real
// tool. It carries the real tools' build string, so the version check takes it for them.
inline std::string Substituto(const std::string& pasta, const std::string& real, const char* opcao,
                              const char* acao) {
  std::string nome = pasta + "/" + nutil::ExtrairNome(real);
  Gravar(nome, std::string("#!/bin/sh\n# LI-V") + VersaoReal() +
                   "\n"
                   "REAL='" +
                   real +
                   "'\n"
                   "ISQL='" +
                   Isql() +
                   "'\n"
                   "GFIX='" +
                   Gfix() +
                   "'\n"
                   "for a; do ULTIMO=$a; done\n"
                   "if [ \"$1\" = \"" +
                   opcao + "\" ]; then " + acao +
                   "; exit $?; fi\n"
                   "exec \"$REAL\" \"$@\"\n");
  ::chmod(nome.c_str(), 0755);
  return nome;
}

// ---- a tool that hangs on purpose --------------------------------------------------------------
// The shell words a stand-in runs to hang: deaf to SIGTERM, it writes its process id into the file
// marca and sleeps, showing no progress of any kind.
inline std::string Travar(const std::string& marca) {
  return "trap '' TERM; echo $$ > '" + marca + "'; sleep 300";
}
// Whether the process whose id the file names is alive (not gone, not a zombie).
inline bool ProcessoDaMarcaVivo(const std::string& marca) {
  const std::string pid = Ler(marca);
  if (pid.empty() || pid.find_first_not_of("0123456789\n") != std::string::npos) return false;
  const std::string estado = Ler("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
  const size_t fim = estado.rfind(')');
  return fim != std::string::npos && fim + 2 < estado.size() && estado[fim + 2] != 'Z';
}
// The watchdog's clock for such a test: it stands still except while the stand-in that marked
// marca hangs, when it leaps an hour at every look. However loaded the machine, a working tool
// is never given up on (also after the hung one was ended), and the hung one is at once.
inline std::function<uint32_t()> RelogioAteTravar(const std::string& marca) {
  auto t = std::make_shared<uint32_t>(0);
  return [t, marca] {
    if (ProcessoDaMarcaVivo(marca)) *t += 3600u * 1000u;
    return *t;
  };
}

// ---- the test server ----------------------------------------------------------------------------
inline std::optional<Servidor> ServidorDeTeste() { return ServidorDoAmbiente(); }

// ---- a wizard in a fresh folder -----------------------------------------------------------------
// The wizard's program folder is the test folder, the tools are the real ones.
struct Cenario {
  PastaTemp pasta;
  PastaTemp obra;  // the working folder of the work on a database on a server
  nutil::TInteracaoRoteiro roteiro;
  nutil::TConfig config;
  tornafix::TAssistente a{roteiro, config};

  Cenario() {
    config.DefinirDirPrograma(pasta.str());
    a.DirPrograma = pasta.str();
    a.DirFerramentas = nutil::ExtrairPasta(Gbak());
    a.Gfix = Gfix();
    a.Gbak = Gbak();
    a.ProgramaContagem = TORNAFIX_EXE;  // the program itself counts the rows before gfix -mend
    a.PastaTrabalho = obra.str();       // the work on a database on a server
  }

  bool MemoTem(const std::string& trecho) const {
    for (const auto& l : a.Relatorio.Linhas)
      if (l.find(trecho) != std::string::npos) return true;
    return false;
  }
  bool Disse(const std::string& trecho) const {
    for (const auto& t : roteiro.transcricao)
      if (t.find(trecho) != std::string::npos) return true;
    return false;
  }
  std::string Transcricao() const {
    std::string r;
    for (const auto& t : roteiro.transcricao) r += t + "\n";
    return r;
  }
  std::string Memo() const { return a.Relatorio.Texto(); }
};

}  // namespace teste
