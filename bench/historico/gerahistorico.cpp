// Writes the history of a job of N runs into a file, as the program writes it (a start line
// and a record for each run): mostly successes, every tenth run with a failed copy, every
// hundredth with a failed database entry whose gbak output is long, and, with a size given,
// one run whose tool wrote that many bytes of output into its failure. The last run ended a
// few minutes ago.
// usage: gerahistorico FILE RUNS [CHATTY_BYTES]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "backup/historico/Historico.h"

using namespace velbrak::historico;
using velbrak::TPasso;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gerahistorico FILE RUNS [CHATTY_BYTES]\n");
    return 64;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const long runs = std::strtol(argv[2], nullptr, 10);
  const long chatty = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
  // One run every quarter of an hour, the last one a few minutes ago.
  const int64_t t0 = static_cast<int64_t>(std::time(nullptr)) - runs * 900 - 300;
  std::string saidaGbak;
  for (int i = 0; i < 200; ++i)
    saidaGbak += "gbak:writing data for table PEDIDO_ITEM_" + std::to_string(i) + "\r\n";
  for (long i = 0; i < runs; ++i) {
    const int64_t inicio = t0 + i * 900;
    const std::string s =
        LinhaJsonInicio({inicio, 4000 + static_cast<int>(i % 30000), "/home/backup/diario.vqx"});
    std::fwrite(s.data(), 1, s.size(), f);
    TRegistro r;
    r.Inicio = inicio;
    r.Fim = inicio + 95;
    r.Pid = 4000 + static_cast<int>(i % 30000);
    r.Automatico = true;
    r.Trabalho = "/home/backup/diario.vqx";
    r.Resumo = "Backup Finalizado! Com 153645.00 kb Em 00:01:35,2";
    r.Entradas = {{"/srv/firebird/base.fdb -USER SYSDBA", true, ""},
                  {"servidor/3050:/srv/fb/outra.fdb -USER SYSDBA", true, ""}};
    r.Arquivos = {{"26122102" + std::to_string(i % 100) + ".zip",
                   157000000,
                   {"/backup/", "/mnt/usb/", "sftp://backup:22/srv/diario/"},
                   ""}};
    r.Resultado = TResultado::Sucesso;
    if (i % 10 == 5) {
      r.Resultado = TResultado::ComFalhas;
      r.Falhas.push_back({TPasso::Copiar, r.Arquivos[0].Nome,
                          "Não Copiado: [2]/mnt/usb/" + r.Arquivos[0].Nome + " (No space left on device)"});
    }
    if (i % 100 == 7) {
      r.Resultado = TResultado::ComFalhas;
      const std::string falha =
          "Backup:\r\nError cod: 1\r\nservidor/3050:/srv/fb/outra.fdb -USER SYSDBA\r\n" + saidaGbak +
          "gbak: ERROR:Unable to complete network request to host \"servidor\".";
      r.Entradas[1] = {r.Entradas[1].Base, false, falha};
      r.Falhas.push_back({TPasso::Backup, "/srv/fb/outra.fdb", falha});
    }
    if (chatty > 0 && i == runs / 2) {
      r.Resultado = TResultado::ComFalhas;
      r.Falhas.push_back(
          {TPasso::SeteZip, r.Arquivos[0].Nome,
           "Erro 2 executando: /backup/7zcomand.sh\r\n" + std::string(static_cast<size_t>(chatty), 'x')});
    }
    r.Saida = SaidaDe(r.Resultado);
    const std::string l = LinhaJson(r);
    std::fwrite(l.data(), 1, l.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
