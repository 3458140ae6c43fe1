#include "backup/delivery/RetencaoS3.h"

#include <charconv>
#include <ctime>
#include <map>
#include <optional>
#include <regex>
#include <system_error>

#include "backup/retencao/Retencao.h"
#include "common/platform/plataforma.h"

namespace velbrak::entrega {

namespace {

constexpr const char* kCabecalho = "# velbrak-lista-s3 1";

std::optional<int64_t> Numero(const std::string& t) {
  int64_t v = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || erro != std::errc() || fim != t.data() + t.size()) return std::nullopt;
  return v;
}

std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> r;
  size_t i = 0;
  for (;;) {
    const size_t f = linha.find('\t', i);
    r.push_back(linha.substr(i, f == std::string::npos ? std::string::npos : f - i));
    if (f == std::string::npos) return r;
    i = f + 1;
  }
}

// A name the list can hold: one object of the job's folder, nothing that breaks a line.
bool NomeValido(const std::string& nome) {
  return !nome.empty() && nome.find_first_of("/\t\r\n") == std::string::npos;
}

std::string Agora() {
  char b[32] = "";
  if (const auto lt = plataforma::HoraLocal(plataforma::SegundosAgora()))
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &*lt);
  return b;
}

// The list as the bucket holds it: false (with the failure) when it is there but cannot be
// read, and then it is never overwritten: what it records would be lost.
bool LerListaDoBucket(TClienteS3& cliente, const TPedidoRetencaoS3& p, const std::string& lugar,
                      const std::string& local, std::vector<TExecucaoGravadaS3>& execucoes, bool& existe,
                      TResultadoRetencaoS3& r) {
  const std::string nome = NomeListaS3(p.Trabalho);
  try {
    existe = cliente.Consultar(nome).has_value();
    if (!existe) return true;
    cliente.Baixar(nome, local);
    execucoes = LerListaS3(plataforma::LerArquivoInteiro(local));
    plataforma::ApagarArquivo(local);
    return true;
  } catch (const TErroS3& e) {
    if (e.Cancelado()) throw;
    r.Falhas.push_back("Retenção: a lista " + lugar + nome + " não pôde ser lida (" + e.what() +
                       "); nada foi apagado em " + lugar);
  } catch (const std::exception& e) {
    r.Falhas.push_back("Retenção: a lista " + lugar + nome + " não pôde ser lida (" + e.what() +
                       "); nada foi apagado em " + lugar);
  }
  plataforma::ApagarArquivo(local);
  return false;
}

bool GravarListaNoBucket(TClienteS3& cliente, const TPedidoRetencaoS3& p, const std::string& lugar,
                         const std::string& local, const std::vector<TExecucaoGravadaS3>& execucoes,
                         TResultadoRetencaoS3& r) {
  const std::string nome = NomeListaS3(p.Trabalho);
  try {
    plataforma::GravarArquivoAtomico(local, TextoListaS3(execucoes, p.Trabalho));
    cliente.Enviar(local, nome);
    plataforma::ApagarArquivo(local);
    return true;
  } catch (const TErroS3& e) {
    plataforma::ApagarArquivo(local);
    if (e.Cancelado()) throw;
    r.Falhas.push_back("Retenção: a lista " + lugar + nome + " não pôde ser gravada (" + e.what() +
                       "); nada foi apagado em " + lugar);
  } catch (const std::exception& e) {
    plataforma::ApagarArquivo(local);
    r.Falhas.push_back("Retenção: a lista " + lugar + nome + " não pôde ser gravada (" + e.what() +
                       "); nada foi apagado em " + lugar);
  }
  return false;
}

// Earlier runs keep only the objects that are still theirs: a name this run wrote again is this
// run's now; an object gone is forgotten; an object changed since is someone else's.
void EsquecerOQueNaoESeu(const std::map<std::string, TObjetoS3>& noBucket, const TPedidoRetencaoS3& p,
                         const std::string& lugar, std::vector<TExecucaoGravadaS3>& execucoes,
                         TResultadoRetencaoS3& r) {
  auto daExecucaoAtual = [&p](const std::string& nome) {
    for (const TObjetoS3& o : p.Recebidos)
      if (o.Nome == nome) return true;
    return false;
  };
  for (TExecucaoGravadaS3& e : execucoes) {
    std::vector<TObjetoGravadoS3> seus;
    for (const TObjetoGravadoS3& o : e.Objetos) {
      if (daExecucaoAtual(o.Nome)) continue;
      const auto it = noBucket.find(o.Nome);
      if (it == noBucket.end()) continue;
      if (it->second.Tamanho != o.Tamanho || it->second.ETag != o.ETag) {
        r.Mantidos.push_back(lugar + o.Nome + " foi mantido: não é mais o objeto que o backup gravou.");
        continue;
      }
      seus.push_back(o);
    }
    e.Objetos = std::move(seus);
  }
  std::erase_if(execucoes, [](const TExecucaoGravadaS3& e) { return e.Objetos.empty(); });
}

// The runs beyond the newest manter lose their objects, each one only while its name is one
// the job makes and its ETag is still the recorded one; what stays (locked, or not removed)
// stays listed.
void ApagarAsMaisVelhas(TClienteS3& cliente, size_t manter, const std::optional<std::regex>& padrao,
                        const std::string& lugar, std::vector<TExecucaoGravadaS3>& execucoes,
                        TResultadoRetencaoS3& r) {
  const size_t velhas = execucoes.size() - manter;
  std::vector<TExecucaoGravadaS3> ficam;
  for (size_t k = 0; k < execucoes.size(); ++k) {
    if (k >= velhas) {
      ficam.push_back(execucoes[k]);
      continue;
    }
    TExecucaoGravadaS3 resto{execucoes[k].Quando, {}};
    for (const TObjetoGravadoS3& o : execucoes[k].Objetos) {
      if (!padrao || !std::regex_match(o.Nome, *padrao)) {
        r.Mantidos.push_back(lugar + o.Nome + " foi mantido: o nome não é de um backup deste trabalho.");
        continue;
      }
      try {
        const TRemocaoS3 x = cliente.Apagar(o.Nome, o.ETag);
        switch (x.Situacao) {
          case TRemocaoS3::TSituacao::Apagado:
            r.Apagados.push_back(lugar + o.Nome);
            break;
          case TRemocaoS3::TSituacao::Ausente:
            break;
          case TRemocaoS3::TSituacao::Bloqueado:
            r.Mantidos.push_back("Retenção: " + lugar + x.Mensagem + " (Object Lock): será apagado depois.");
            resto.Objetos.push_back(o);
            break;
          case TRemocaoS3::TSituacao::Diferente:
            r.Mantidos.push_back(lugar + o.Nome + " foi mantido: não é mais o objeto que o backup gravou.");
            break;
        }
      } catch (const TErroS3& e) {
        if (e.Cancelado()) throw;
        r.Falhas.push_back("Retenção: " + lugar + o.Nome + " não pôde ser apagado (" + e.what() + ")");
        resto.Objetos.push_back(o);
      }
    }
    if (!resto.Objetos.empty()) ficam.push_back(std::move(resto));
  }
  execucoes = std::move(ficam);
}

}  // namespace

std::string NomeListaS3(const std::string& trabalho) { return ".velbrak-" + trabalho + ".lista"; }

std::vector<TExecucaoGravadaS3> LerListaS3(const std::string& texto) {
  std::vector<TExecucaoGravadaS3> r;
  size_t i = 0;
  while (i < texto.size()) {
    const size_t f = texto.find('\n', i);
    if (f == std::string::npos) break;  // a last line without its line break was cut short
    const std::string linha = texto.substr(i, f - i);
    i = f + 1;
    if (linha.empty() || linha[0] == '#') continue;
    const std::vector<std::string> c = Campos(linha);
    if (c.size() < 4 || (c.size() - 1) % 3 != 0) continue;
    TExecucaoGravadaS3 e{c[0], {}};
    bool ok = true;
    for (size_t k = 1; k + 2 < c.size() && ok; k += 3) {
      const auto tamanho = Numero(c[k + 1]);
      ok = NomeValido(c[k]) && c[k] != "." && c[k] != ".." && tamanho && !c[k + 2].empty();
      if (ok) e.Objetos.push_back({c[k], *tamanho, c[k + 2]});
    }
    if (ok) r.push_back(std::move(e));
  }
  return r;
}

std::string TextoListaS3(const std::vector<TExecucaoGravadaS3>& execucoes, const std::string& trabalho) {
  std::string t =
      std::string(kCabecalho) + " " + trabalho +
      ": os backups gravados nesta pasta do bucket, uma execução por linha (quando, e por objeto: "
      "nome, tamanho, ETag). A retenção só apaga o que está aqui.\n";
  for (const TExecucaoGravadaS3& e : execucoes) {
    t += e.Quando;
    for (const TObjetoGravadoS3& o : e.Objetos)
      t += "\t" + o.Nome + "\t" + std::to_string(o.Tamanho) + "\t" + o.ETag;
    t += "\n";
  }
  return t;
}

TResultadoRetencaoS3 AplicarRetencaoS3(TClienteS3& cliente, const TPedidoRetencaoS3& p,
                                       const std::string& lugar) {
  TResultadoRetencaoS3 r;
  if (p.Manter <= 0) return r;
  const std::string local = p.PastaTemporaria + NomeListaS3(p.Trabalho) + ".s3";
  std::vector<TExecucaoGravadaS3> execucoes;
  bool existe = false;
  if (!LerListaDoBucket(cliente, p, lugar, local, execucoes, existe, r)) return r;

  TExecucaoGravadaS3 atual{p.Quando.empty() ? Agora() : p.Quando, {}};
  for (const TObjetoS3& o : p.Recebidos)
    if (NomeValido(o.Nome)) atual.Objetos.push_back({o.Nome, o.Tamanho, o.ETag});
  // What the bucket holds now: one listing for every object the list names.
  std::map<std::string, TObjetoS3> noBucket;
  if (!execucoes.empty()) {
    try {
      for (TObjetoS3& o : cliente.Listar()) noBucket.emplace(o.Nome, std::move(o));
    } catch (const TErroS3& e) {
      if (e.Cancelado()) throw;
      r.Falhas.push_back("Retenção: " + lugar + " não pôde ser listado (" + e.what() + "); nada foi apagado");
      return r;
    }
  }
  EsquecerOQueNaoESeu(noBucket, p, lugar, execucoes, r);
  // A folder that received nothing of this run and holds no list is left as it is.
  if (atual.Objetos.empty() && !existe) return r;
  if (!atual.Objetos.empty()) execucoes.push_back(atual);
  // The current run is recorded before anything goes, so a run killed while it deletes leaves
  // a list that still knows every object.
  if (!GravarListaNoBucket(cliente, p, lugar, local, execucoes, r)) return r;
  if (!p.Completo || atual.Objetos.empty()) return r;
  const size_t manter = static_cast<size_t>(p.Manter);
  if (execucoes.size() <= manter) return r;
  ApagarAsMaisVelhas(cliente, manter, retencao::PadraoDosNomes(p.Mascara, p.LinhasFontes), lugar, execucoes,
                     r);
  GravarListaNoBucket(cliente, p, lugar, local, execucoes, r);
  return r;
}

}  // namespace velbrak::entrega
