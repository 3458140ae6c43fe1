// A gbak that prints without end (1 GiB of lines, or 1 GiB without a line end) costs velbrak
// neither its memory nor the destination's disk: the log beside the backup stops at its cap with
// a line saying so and keeps gbak's last lines, the failure is found at the log's end, and what
// the summary and the history keep of it is a few KiB. velbrak runs on the console from a
// folder of its own, beside a stand-in gbak; its peak memory is what the kernel counted for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Ambiente.h"
#include "common/firebird/ProgressoGbak.h"

extern char** environ;

using namespace teste;

namespace {

// The stand-in: gbak's lines ending with an error line, or one line without an end, as the file
// "modo" beside it says, as many bytes as the file "bytes" says; then it fails as gbak does.
const char* kGbakHostil = R"SH(#!/bin/sh
dir=$(dirname "$0")
if [ "$(cat "$dir/modo")" = linhas ]; then
  yes 'gbak:    writing data for table PEDIDOS_DO_CLIENTE_COM_UM_NOME_BEM_LONGO 0123456789' | head -c "$(cat "$dir/bytes")"
  echo
  echo 'gbak: ERROR:o fim do log diz por que falhou'
else
  head -c "$(cat "$dir/bytes")" /dev/zero | tr '\0' 'x'
fi
exit 1
)SH";

// A sanitizer build keeps its own shadow memory and quarantine and runs many times slower: it
// checks what the output costs the disk and the messages with a little more than the log's cap,
// not the memory.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizado = true;
constexpr uint64_t kBytes = nutil::kMaximoLogGbak + uint64_t{16} * 1024 * 1024;
#else
constexpr bool kSanitizado = false;
constexpr uint64_t kBytes = uint64_t{1} << 30;  // 1 GiB
#endif

struct TFim {
  int codigo = -1;
  long picoKiB = -1;  // the child's peak resident memory
};

// Runs programa with args, standard input from /dev/null and its output into saida, and waits
// for it; what the kernel counted for it (and for the children it waited for).
TFim RodarMedindo(const std::string& programa, const std::vector<std::string>& args, const fs::path& saida) {
  std::vector<std::string> todos = {programa};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int entrada = ::open("/dev/null", O_RDONLY);
    const int fora = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (entrada < 0 || fora < 0) ::_exit(126);
    ::dup2(entrada, 0);
    ::dup2(fora, 1);
    ::dup2(fora, 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  TFim fim;
  if (pid < 0) return fim;
  int status = 0;
  struct rusage uso {};
  if (::wait4(pid, &status, 0, &uso) != pid) return fim;
  fim.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fim.picoKiB = uso.ru_maxrss;
  return fim;
}

}  // namespace

TEST(SaidaHostil, GbakQueImprimeUmGiBNaoCustaMemoriaNemDisco) {
  const PastaTemp pasta{"run-hostil"};
  const fs::path raiz = pasta.caminho();
  const fs::path programa = raiz / "programa";
  fs::create_directories(programa);
  // velbrak looks for gbak beside itself first.
  fs::copy_file(VELBRAK, programa / "velbrak");
  Escrever(programa / "gbak", kGbakHostil);
  fs::permissions(programa / "gbak", fs::perms::owner_all);
  const fs::path job = raiz / "job.vqx";
  ASSERT_TRUE(JobDeUmaBase(job, raiz, raiz / "dados" / "qualquer.fdb"));
  ASSERT_EQ(Definir(job, {"CheckBoxGravarAvisos=0"}), 0);

  struct Caso {
    const char* modo;
    std::string causa;  // what the failure says
  } casos[] = {
      {"linhas", "gbak: ERROR:o fim do log diz por que falhou"},
      {"sem fim de linha", "[linha cortada: " + std::to_string(kBytes) + " bytes]"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modo);
    fs::remove_all(raiz / "destino");
    Escrever(programa / "modo", std::string(c.modo) + "\n");
    Escrever(programa / "bytes", std::to_string(kBytes) + "\n");
    const fs::path saida = raiz / "saida.txt";
    const TFim fim = RodarMedindo((programa / "velbrak").string(), {job.string(), "/auto"}, saida);
    const std::string texto = Ler(saida);
    // The entry failed; the run went on to its end and archived the sources.
    EXPECT_EQ(fim.codigo, 2) << texto.substr(0, 4000);
    EXPECT_GT(fim.picoKiB, 0);
    if (!kSanitizado) {
      EXPECT_LT(fim.picoKiB, 64 * 1024) << "KiB at the peak";
    }
    EXPECT_LT(texto.size(), size_t{64} * 1024);
    EXPECT_NE(texto.find(c.causa), std::string::npos) << texto.substr(0, 4000);

    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(raiz / "destino" / "Firebird"))
      if (e.path().extension() == ".log") logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    const uint64_t tamanho = fs::file_size(logs[0]);
    EXPECT_LE(tamanho, nutil::kMaximoLogGbak + nutil::kFimLogGbak + 4096);
    EXPECT_EQ(fs::status(logs[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    if (std::string(c.modo) == "linhas") {
      EXPECT_GT(tamanho, nutil::kMaximoLogGbak - 4096);
      // The line that says where the log stopped, then gbak's last lines.
      const std::string fimDoLog = nutil::FimDoLog(logs[0].string(), 2 * nutil::kFimLogGbak);
      EXPECT_NE(fimDoLog.find("parou de crescer"), std::string::npos);
      EXPECT_NE(fimDoLog.find(std::string(c.causa) + "\n"), std::string::npos);
    }
  }
}
