// The job record through the job file: what is written, what comes back, entry sections, the
// old database list, failed saves and file modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "backup/job/ArquivoJob.h"
#include "backup/job/Cripto.h"
#include "backup/job/SessaoBackup.h"
#include "job/auxiliar.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;

namespace {

// Builds an entry by control name through Definir. Port and user are not set and keep the entry's
// defaults, 3050 and SYSDBA, which is where "/3050:" and "-USER SYSDBA" in the expected texts
// further down come from. An empty argument is stored as empty and does not fall back to the
// default.
TEntradaBase Base(const std::string& servidor, const std::string& base, const std::string& senha) {
  TEntradaBase b;
  b.Definir("EditServidor", servidor);
  b.Definir("EditBase", base);
  b.Definir("EditSenha", senha);
  return b;
}

}  // namespace

// The whole file is compared byte for byte, so a key added, renamed or moved, a changed default or
// a different line break fails here. A default TJob holds no entry; the one pushed below is what
// produces the [fb_0] section.
TEST(ArquivoJob, ArquivoNovoTemAsChavesNaOrdemEPadroes) {
  teste::PastaTemp temp;
  TJob job;
  job.Bases.push_back(TEntradaBase());
  SalvarArquivo(job, temp / "novo.vqx");
  // The expected text is made with the program's own Criptografar, which must therefore give the
  // same result for the same password. The test pins that the password goes through it, not what
  // the stored form looks like.
  const std::string adm = Criptografar(CORVANE_ADMIN_PASSWORD);
  EXPECT_EQ(teste::Ler(temp / "novo.vqx"),
            "[nfrmBackup]\r\n"
            "MemoLinhaComando=\r\n"
            "MemoBackup=" CORVANE_INSTALL_DIR
            "Usuario/\r\n"
            "MemoExclusao=\r\n"
            "EditDestino=" CORVANE_INSTALL_DIR
            "Backup/\r\n"
            "EditMascara=YYMMDDHHNN\r\n"
            "CheckBoxDelLocal=0\r\n"
            "EditSenhaZip=\r\n"
            "CheckBoxHibernar=0\r\n"
            "CheckBoxUsar7Zip=0\r\n"
            "PageControl1=1\r\n"
            "CheckBoxCopiarServidor=0\r\n"
            "EditSenhaServidor=\r\n"
            "EditUsuario=\r\n"
            "EditHost=\r\n"
            "EditDiretorio=\r\n"
            "CheckBoxModoPassivo=0\r\n"
            "CheckBoxEnviarEmail=0\r\n"
            "EditEmailSenha=\r\n"
            "EditEmailUsuario=\r\n"
            "EditEmailHost=\r\n"
            "EditEmails=\r\n"
            "EditDivdirAnexo=\r\n"
            "CheckBoxRestore=0\r\n"
            "CheckBoxAvisarFalha=0\r\n"
            "EditManterBackups=0\r\n"
            "CheckBoxTestarBackup=0\r\n"
            "CheckBoxGravarAvisos=1\r\n"
            "ComboCriptografia=AES-256\r\n"
            "PermissaoArquivos=0600\r\n"
            "SenhaChaveSSH=\r\n"
            "CheckBoxEnviarS3=0\r\n"
            "EditS3Endereco=\r\n"
            "EditS3Regiao=\r\n"
            "EditS3Bucket=\r\n"
            "EditS3Prefixo=\r\n"
            "EditS3Chave=\r\n"
            "EditS3Segredo=\r\n"
            "ComboS3Classe=STANDARD\r\n"
            "EditS3Bloqueio=0\r\n"
            "CheckBoxS3EstiloCaminho=0\r\n"
            "EditS3Parte=64\r\n"
            "\r\n"
            "[fb_0]\r\n"
            "EditServidor=Servidor\r\n"
            "EditPorta=3050\r\n"
            "EditBase=Corvane\r\n"
            "EditUser=SYSDBA\r\n"
            "EditSenha=" +
                adm +
                "\r\n"
                "\r\n");
  // The entry is masked after the save, its password kept.
  EXPECT_EQ(job.Bases[0].Senha(), CORVANE_ADMIN_PASSWORD);
  // TextoSenha is the text shown, one asterisk for each character of the password; Senha() goes on
  // returning the real value.
  EXPECT_EQ(job.Bases[0].TextoSenha, std::string(std::string(CORVANE_ADMIN_PASSWORD).size(), '*'));
}

// Saves a job whose fields mostly differ from the defaults, checks some of the raw bytes, then
// loads it into a fresh TJob. A key lost on the way would come back as its default and show up as
// a difference.
TEST(ArquivoJob, IdaEVoltaDosValores) {
  teste::PastaTemp temp;
  TJob job;
  // A value with a line break in it cannot stand as it is on one line of the file, so the break is
  // written as {#13#10} and turned back into \r\n on loading.
  job.PastasOrigem = "C:\\A\\\r\nD:\\B\\*.txt";
  job.PastasDestino = "  /srv/backup/\r\n /mnt/copia/ \r\n/ultimo/  ";
  job.LinhasComando = "echo a  b";
  job.Usar7Zip = true;
  job.RestaurarAposBackup = true;
  // The default page is 1, so reading 0 back proves that the key was really stored and parsed.
  job.PaginaEnvio = 0;
  job.SenhaCompactacao = "zip\xc3\xa7";  // "zipç"
  job.SenhaFtp = "";
  job.SenhaEmail = "m@il pass";
  job.HostFtp = "ftp.exemplo";
  // The second entry has no server and no password, which covers the empty parts of the text form
  // as well as an empty stored password.
  job.Bases = {Base("srv1", "/dados/a.fdb", "s1"), Base("", "alias", "")};
  SalvarArquivo(job, temp / "j.vqx");

  const std::string bytes = teste::Ler(temp / "j.vqx");
  EXPECT_NE(bytes.find("MemoBackup=C:\\A\\{#13#10}D:\\B\\*.txt\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("EditSenhaServidor=\r\n"), std::string::npos);  // empty password: empty value
  // In memory the password is UTF-8, with ç as the two bytes C3 A7. It is converted to
  // Windows-1252, the single byte E7, before Criptografar, and loading has to convert it back.
  EXPECT_NE(bytes.find("EditSenhaZip=" + Criptografar("zip\xe7") + "\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("EditSenha=" + Criptografar("s1") + "\r\n"), std::string::npos);

  TJob lido;
  // The result tells whether entries were taken from the old MemoFirebird list. This file has
  // none, so it is false; ListaAntigaMemoFirebird shows the true case.
  EXPECT_FALSE(CarregarArquivo(lido, temp / "j.vqx"));
  EXPECT_EQ(lido.PastasOrigem, job.PastasOrigem);
  // Only the value's outer blanks go; blanks inside, also next to the line breaks, stay.
  EXPECT_EQ(lido.PastasDestino, "/srv/backup/\r\n /mnt/copia/ \r\n/ultimo/");
  EXPECT_EQ(lido.LinhasComando, "echo a  b");
  EXPECT_TRUE(lido.Usar7Zip);
  EXPECT_TRUE(lido.RestaurarAposBackup);
  EXPECT_FALSE(lido.Hibernar);
  EXPECT_EQ(lido.PaginaEnvio, 0);
  EXPECT_EQ(lido.SenhaCompactacao, "zip\xc3\xa7");
  EXPECT_EQ(lido.SenhaFtp, "");
  EXPECT_EQ(lido.SenhaEmail, "m@il pass");
  EXPECT_EQ(lido.HostFtp, "ftp.exemplo");
  ASSERT_EQ(lido.Bases.size(), 2u);
  // AsText(true) includes the password after -PAS; with false it is left out, as
  // ArquivoInexistenteDaUmaBasePadrao shows.
  EXPECT_EQ(lido.Bases[0].AsText(true), "srv1/3050:/dados/a.fdb -USER SYSDBA -PAS s1");
  EXPECT_EQ(lido.Bases[0].TextoSenha, "**");  // loaded entries are masked
  EXPECT_EQ(lido.Bases[1].Senha(), "");
  // An empty server still leaves the slash before the port, and an empty password drops the -PAS
  // option altogether.
  EXPECT_EQ(lido.Bases[1].AsText(true), "/3050:alias -USER SYSDBA");
}

// Loads a file edited by hand and saves it over itself. Section and key names match whatever their
// case: [NFRMBACKUP], editmascara and [FB_7] are all recognised. What the program does not know
// has to survive the save, except inside entry sections.
TEST(ArquivoJob, SecoesEChavesDesconhecidasSobrevivem) {
  teste::PastaTemp temp;
  teste::Escrever(temp / "j.vqx",
                  "; written by hand\r\n"
                  "[Extra]\r\n"
                  "Qualquer = coisa \r\n"
                  "[NFRMBACKUP]\r\n"
                  "ChaveFutura=42\r\n"
                  "editmascara=  YYYYMMDD  \r\n"
                  "[fb_0]\r\nEditBase=um\r\n"
                  "[Depois]\r\nx=y\r\n"
                  "[FB_7]\r\nEditBase=dois\r\nEditServidor=s7\r\n"
                  "[fb_1]\r\nEditBase=tres\r\nChaveDaBase=1\r\n");
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup sessao(ui, config);
  sessao.CarregarArquivo(temp / "j.vqx");
  ASSERT_EQ(sessao.Job.Bases.size(), 3u);
  // Entries in file order, not by the number in the name.
  EXPECT_EQ(sessao.Job.Bases[0].Banco, "um");
  // FB_7 stands before fb_1 in the file, so it becomes the second entry in spite of its higher
  // number.
  EXPECT_EQ(sessao.Job.Bases[1].Banco, "dois");
  EXPECT_EQ(sessao.Job.Bases[1].Servidor, "s7");
  EXPECT_EQ(sessao.Job.Bases[2].Banco, "tres");
  EXPECT_EQ(sessao.Job.Bases[0].Servidor, "Servidor");  // absent keys keep the entry defaults
  EXPECT_EQ(sessao.Job.MascaraNome, "YYYYMMDD");
  sessao.SalvarArquivo(temp / "j.vqx");

  auto ini = TIniMemoria::Ler(temp / "j.vqx");
  // The old entry sections are taken out and new ones are added at the end, numbered from 0 in
  // list order. FB_7 thus becomes fb_1, the former fb_1 becomes fb_2, and Depois moves ahead of
  // them. The main section keeps its place and its spelling.
  EXPECT_EQ(ini.Secoes(),
            (std::vector<std::string>{"Extra", "NFRMBACKUP", "Depois", "fb_0", "fb_1", "fb_2"}));
  // Blanks around the key and around the value are not part of either.
  EXPECT_EQ(ini.LerTexto("Extra", "Qualquer"), "coisa");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "ChaveFutura"), "42");
  EXPECT_EQ(ini.Chaves("nfrmBackup").front(), "ChaveFutura");  // unknown key kept in its place
  EXPECT_EQ(ini.Chaves("nfrmBackup")[1], "editmascara");       // an updated key keeps its place
  EXPECT_EQ(ini.LerTexto("fb_1", "EditBase"), "dois");
  EXPECT_EQ(ini.LerTexto("fb_2", "EditBase"), "tres");
  EXPECT_FALSE(ini.ChaveExiste("fb_2", "ChaveDaBase"));  // entry sections are rewritten whole
  EXPECT_EQ(ini.LerTexto("Depois", "x"), "y");
}

// Saving fewer entries over a longer file must remove the surplus sections. If fb_2 stayed behind,
// the next load would bring "c" back a second time.
TEST(ArquivoJob, MenosBasesApagaSecoesAntigas) {
  teste::PastaTemp temp;
  TJob job;
  job.Bases = {Base("a", "1", "x"), Base("b", "2", "y"), Base("c", "3", "z")};
  SalvarArquivo(job, temp / "j.vqx");
  // Removes "b", the middle entry, so "c" has to move from fb_2 to fb_1 with its password.
  job.Bases.erase(job.Bases.begin() + 1);
  SalvarArquivo(job, temp / "j.vqx");
  auto ini = TIniMemoria::Ler(temp / "j.vqx");
  EXPECT_EQ(ini.Secoes(), (std::vector<std::string>{"nfrmBackup", "fb_0", "fb_1"}));
  EXPECT_EQ(ini.LerTexto("fb_1", "EditServidor"), "c");
  EXPECT_EQ(SenhaDeArmazenada(ini.LerTexto("fb_1", "EditSenha")), "z");
}

TEST(ArquivoJob, ValoresQueNaoSaoInteirosDeixamOCampo) {
  teste::PastaTemp temp;
  teste::Escrever(temp / "j.vqx",
                  "[nfrmBackup]\r\nCheckBoxHibernar=sim\r\nCheckBoxUsar7Zip=-3\r\nCheckBoxDelLocal=0\r\n"
                  "PageControl1=abc\r\nCheckBoxEnviarEmail=$10\r\n");
  TJob job;
  // Both fields start as true, against their default of false, so that a value left alone can be
  // told from one that was read: "sim" must leave true, while "0" must write false.
  job.Hibernar = true;
  job.ApagarLocais = true;
  CarregarArquivo(job, temp / "j.vqx");
  EXPECT_TRUE(job.Hibernar);  // no integer: as it was
  EXPECT_TRUE(job.Usar7Zip);  // non-zero
  EXPECT_FALSE(job.ApagarLocais);
  // "abc" is no integer, so the default page 1 stays.
  EXPECT_EQ(job.PaginaEnvio, 1);
  // $10 counts as an integer, the Pascal notation for hexadecimal 16, and being non-zero it turns
  // the option on.
  EXPECT_TRUE(job.EnviarPorEmail);
  EXPECT_TRUE(job.Bases.empty());  // the section without entries gives no entry
}

// A missing file is no error for CarregarArquivo: the job has its defaults plus one default entry.
// This differs from a file that exists without entry sections, which leaves the list empty.
TEST(ArquivoJob, ArquivoInexistenteDaUmaBasePadrao) {
  teste::PastaTemp temp;
  TJob job;
  EXPECT_FALSE(CarregarArquivo(job, temp / "nao.vqx"));
  ASSERT_EQ(job.Bases.size(), 1u);
  EXPECT_EQ(job.Bases[0].AsText(false), "Servidor/3050:Corvane -USER SYSDBA");
  EXPECT_EQ(job.PastasOrigem, CORVANE_INSTALL_DIR "Usuario/");
  // Loading must not create the file it did not find.
  EXPECT_FALSE(plataforma::CaminhoExiste(temp / "nao.vqx"));
}

// Older job files keep their databases as lines of one MemoFirebird value. The three lines here
// are added after the entry from [fb_0], making four; the line break at the end of the value adds
// no empty entry.
TEST(ArquivoJob, ListaAntigaMemoFirebird) {
  teste::PastaTemp temp;
  teste::Escrever(temp / "j.vqx",
                  "[nfrmBackup]\r\n"
                  "MemoFirebird=srv/3050:C:\\Dados\\corvane.fdb -user SYSDBA{#13#10}C:\\Dados\\corvane.fdb"
                  "{#13#10}h/3051:base -USER ana  -PAS s3nha{#13#10}\r\n"
                  "[fb_0]\r\nEditBase=primeira\r\n");
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup sessao(ui, config);
  // True here means that the old list was converted.
  ASSERT_TRUE(sessao.CarregarArquivo(temp / "j.vqx"));
  auto& b = sessao.Job.Bases;
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].Banco, "primeira");  // the section entries first
  EXPECT_EQ(b[1].Servidor, "srv");
  EXPECT_EQ(b[1].Porta, "3050");
  EXPECT_EQ(b[1].Banco, "C:\\Dados\\corvane.fdb");
  EXPECT_EQ(b[1].Usuario, "SYSDBA");
  // A line without -PAS gets the default administrator password instead of an empty one.
  EXPECT_EQ(b[1].Senha(), CORVANE_ADMIN_PASSWORD);
  EXPECT_EQ(b[2].Servidor, "");
  // When the line names no server, the port is left empty too; the 3050 of a new entry is not
  // filled in.
  EXPECT_EQ(b[2].Porta, "");
  EXPECT_EQ(b[2].Banco, "C:\\Dados\\corvane.fdb");
  // The two blanks before -PAS in the line separate the options just as one does, and the text
  // built again has a single blank.
  EXPECT_EQ(b[3].AsText(true), "h/3051:base -USER ana -PAS s3nha");
  EXPECT_TRUE(b[3].Mascarada());
  // The first save writes the entries as sections and drops the old key.
  sessao.SalvarArquivo(temp / "j.vqx");
  auto ini = TIniMemoria::Ler(temp / "j.vqx");
  EXPECT_FALSE(ini.ChaveExiste("nfrmBackup", "MemoFirebird"));
  EXPECT_EQ(ini.LerTexto("fb_3", "EditUser"), "ana");
  TJob lido;
  // With the old key gone, the second load takes entries from the sections alone. Were the key
  // still there, its three databases would be added again, giving seven entries.
  EXPECT_FALSE(CarregarArquivo(lido, temp / "j.vqx"));
  EXPECT_EQ(lido.Bases.size(), 4u);
}

// Each row is an old line and the five fields expected from it. What comes before the slash is the
// server, and what lies between it and the colon is the port; without a slash, the text before the
// colon is the port. "ab:c" has its colon in third place and gives port "ab", while in "a:b" it
// comes second and the whole text is the base. Option names match in either case, and "-user" with
// no value gives an empty user, not SYSDBA.
TEST(ArquivoJob, LinhasAntigas) {
  struct Caso {
    const char *linha, *servidor, *porta, *base, *usuario, *senha;
  } casos[] = {
      {"srv/3050:C:\\Dados\\corvane.fdb -user SYSDBA", "srv", "3050", "C:\\Dados\\corvane.fdb", "SYSDBA",
       CORVANE_ADMIN_PASSWORD},
      {"C:\\Dados\\corvane.fdb", "", "", "C:\\Dados\\corvane.fdb", "SYSDBA", CORVANE_ADMIN_PASSWORD},
      {"srv:base", "", "srv", "base", "SYSDBA", CORVANE_ADMIN_PASSWORD},  // ":" from the 3rd character
      {"ab:c", "", "ab", "c", "SYSDBA", CORVANE_ADMIN_PASSWORD},
      {"a:b", "", "", "a:b", "SYSDBA", CORVANE_ADMIN_PASSWORD},  // a drive letter
      {":b", "", "", ":b", "SYSDBA", CORVANE_ADMIN_PASSWORD},
      {"h/base -Pas x -USER u", "h", "", "base", "u", "x"},
      {"base -user", "", "", "base", "", CORVANE_ADMIN_PASSWORD},
      {"", "", "", "", "SYSDBA", CORVANE_ADMIN_PASSWORD},
      {"/dados/y.fdb -user u", "", "", "/dados/y.fdb", "u", CORVANE_ADMIN_PASSWORD},  // a local path
      {"srv/3050:/dados/y.fdb", "srv", "3050", "/dados/y.fdb", "SYSDBA", CORVANE_ADMIN_PASSWORD},
  };
  for (const auto& c : casos) {
    TEntradaBase b = LerLinhaAntiga(c.linha);
    EXPECT_EQ(b.Servidor, c.servidor) << c.linha;
    EXPECT_EQ(b.Porta, c.porta) << c.linha;
    EXPECT_EQ(b.Banco, c.base) << c.linha;
    EXPECT_EQ(b.Usuario, c.usuario) << c.linha;
    EXPECT_EQ(b.Senha(), c.senha) << c.linha;
  }
}

// Alterado marks changes not yet saved. A save that throws must leave it set, and a save that
// succeeds clears it.
TEST(ArquivoJob, SalvarQueFalhaNaoDeixaMeioArquivoEMantemFChanged) {
  teste::PastaTemp temp;
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup sessao(ui, config);
  sessao.NovaEntrada();
  // Set by hand, so the test does not depend on what NovaEntrada does to the flag.
  sessao.Alterado = true;
  // A folder that does not exist, and a "folder" that is a file: even root cannot write there.
  teste::Escrever(temp / "arquivo", "x");
  // Both paths fail because of the folder part, not because of permissions, so the result is the
  // same for any user running the test.
  for (const std::string& destino : {temp / "falta/j.vqx", temp / "arquivo/j.vqx"}) {
    EXPECT_THROW(sessao.SalvarArquivo(destino), std::system_error) << destino;
    EXPECT_TRUE(sessao.Alterado);
  }
  // A save over an existing file leaves no temporary file behind.
  sessao.SalvarArquivo(temp / "j.vqx");
  EXPECT_FALSE(sessao.Alterado);
  size_t arquivos = 0;
  // Counts every entry of the folder, so a temporary file left by one of the failed saves, or a
  // "falta" folder created on the way, would raise the total above 2.
  for (const auto& e : std::filesystem::directory_iterator(temp.Caminho())) {
    (void)e;
    ++arquivos;
  }
  EXPECT_EQ(arquivos, 2u);  // "arquivo" and j.vqx
}

TEST(ArquivoJob, ArquivoComSegredoSoDoDono) {
  teste::PastaTemp temp;
  TJob job;
  job.Bases.push_back(TEntradaBase());  // the default password is a secret
  SalvarArquivo(job, temp / "s.vqx");
  struct stat st {};
  ASSERT_EQ(::stat((temp / "s.vqx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A default TJob has no entries and its passwords are empty, so there is no secret to protect in
  // this file.
  TJob semSenha;
  SalvarArquivo(semSenha, temp / "n.vqx");
  ASSERT_EQ(::stat((temp / "n.vqx").c_str(), &st), 0);
  // 0077 without 0044 leaves 0033: group and others may have neither write nor execute permission,
  // while read is accepted either way. A mode of 0644 gives 0 here; 0664 would give 0020 and fail.
  EXPECT_EQ(st.st_mode & 0077 & ~0044u, 0u);
  // An existing file that gains a secret becomes the owner's only.
  semSenha.SenhaCompactacao = "z";
  SalvarArquivo(semSenha, temp / "n.vqx");
  ASSERT_EQ(::stat((temp / "n.vqx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The encoding of the file and the encoding behind a stored password are separate matters. The
// same password must give the same stored text in a UTF-8 file and in a Windows-1252 one, or it
// could not be read back after a change of encoding.
TEST(ArquivoJob, SenhasNumArquivoUtf8SaoDeWindows1252) {
  teste::PastaTemp temp;
  // A UTF-8 file (written by a Linux editor) keeps its encoding; the stored password is still
  // made from the Windows-1252 bytes.
  teste::Escrever(temp / "u.vqx", "[nfrmBackup]\r\nMemoBackup=/dados/a\xc3\xa7\xc3\xa3o/\r\n");
  TJob job;
  CarregarArquivo(job, temp / "u.vqx");
  EXPECT_EQ(job.PastasOrigem, "/dados/a\xc3\xa7\xc3\xa3o/");
  job.SenhaCompactacao = "\xc3\xa7";  // "ç"
  SalvarArquivo(job, temp / "u.vqx");
  std::string bytes = teste::Ler(temp / "u.vqx");
  EXPECT_EQ(bytes.substr(0, 3), "[nf");  // no mark added
  EXPECT_NE(bytes.find("MemoBackup=/dados/a\xc3\xa7\xc3\xa3o/\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("EditSenhaZip=" + Criptografar("\xe7") + "\r\n"), std::string::npos);
}

// GravarControles and LerControles handle the fields of the main section without going through a
// whole load or save of the job.
TEST(ArquivoJob, GravarELerControlesDeUmaSecao) {
  teste::PastaTemp temp;
  TJob job;
  job.HostFtp = "h";
  GravarControles(job, temp / "c.ini");
  auto ini = TIniMemoria::Ler(temp / "c.ini");
  EXPECT_EQ(ini.Secoes(), std::vector<std::string>{"nfrmBackup"});
  TJob lido;
  // Filled in beforehand to show that a key present with an empty value overwrites the field,
  // whereas a missing file, further down, changes nothing and throws nothing.
  lido.UsuarioFtp = "fica";
  LerControles(lido, temp / "c.ini");
  EXPECT_EQ(lido.HostFtp, "h");
  EXPECT_EQ(lido.UsuarioFtp, "");  // the key exists, empty
  TJob intocado;
  intocado.HostFtp = "antes";
  LerControles(intocado, temp / "falta.ini");
  EXPECT_EQ(intocado.HostFtp, "antes");
}

// The save has to work on the file the link points to. Renaming a new file onto the link's own
// path would replace the link with a regular file and leave the real job as it was.
TEST(ArquivoJob, LinkSimbolicoContinuaLink) {
  teste::PastaTemp temp;
  std::filesystem::create_directories(temp / "real");
  teste::Escrever(temp / "real/j.vqx", "[nfrmBackup]\r\n[Extra]\r\na=1\r\n");
  std::filesystem::create_symlink(temp / "real/j.vqx", temp / "link.vqx");
  TJob job;
  SalvarArquivo(job, temp / "link.vqx");
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.vqx"));
  EXPECT_TRUE(TIniMemoria::Ler(temp / "real/j.vqx").SecaoExiste("nfrmBackup"));
  EXPECT_EQ(TIniMemoria::Ler(temp / "real/j.vqx").LerTexto("Extra", "a"), "1");
}

// Sections with equal names are not merged into one while loading: each fb_0 is an entry of its
// own, and the keys of both "nfrmBackup" sections are looked at.
TEST(ArquivoJob, SecoesRepetidasNaoPerdemNada) {
  teste::PastaTemp temp;
  const std::string arquivo = temp / "j.vqx";
  // Two sections "fb_0" (a file merged by hand), and "nfrmBackup" split in two.
  teste::Escrever(arquivo,
                  "[nfrmBackup]\r\nMemoBackup=/srv/a/\r\n[fb_0]\r\nEditBase=/d/um.fdb\r\n"
                  "[fb_0]\r\nEditBase=/d/dois.fdb\r\nEditSenha=" +
                      Criptografar("s2") +
                      "\r\n"
                      "[nfrmBackup]\r\nEditDestino=/backup/\r\nMemoFirebird=/d/tres.fdb\r\n"
                      "[FB_0]\r\nEditBase=/d/quatro.fdb\r\n");
  TJob job;
  EXPECT_TRUE(CarregarArquivo(job, arquivo));
  // Three sections named fb_0, in file order, and then the one line of the old list, although that
  // list stands before the last fb_0 in the file.
  ASSERT_EQ(job.Bases.size(), 4u);
  EXPECT_EQ(job.Bases[0].Banco, "/d/um.fdb");
  EXPECT_EQ(job.Bases[1].Banco, "/d/dois.fdb");
  EXPECT_EQ(job.Bases[1].Senha(), "s2");
  EXPECT_EQ(job.Bases[2].Banco, "/d/quatro.fdb");
  EXPECT_EQ(job.Bases[3].Banco, "/d/tres.fdb");
  EXPECT_EQ(job.PastasOrigem, "/srv/a/");
  EXPECT_EQ(job.PastasDestino, "/backup/");  // from the second "nfrmBackup"

  // Saved and read again: every entry once, the old list gone from both sections.
  job.PastasDestino = "/outro/";
  SalvarArquivo(job, arquivo);
  auto ini = TIniMemoria::Ler(arquivo);
  // Both main sections stay, while the entries get distinct numbers from 0 to 3.
  EXPECT_EQ(ini.Secoes(),
            (std::vector<std::string>{"nfrmBackup", "nfrmBackup", "fb_0", "fb_1", "fb_2", "fb_3"}));
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "EditDestino"), "/outro/");
  EXPECT_FALSE(ini.ChaveExiste("nfrmBackup", "MemoFirebird"));
  TJob lido;
  EXPECT_FALSE(CarregarArquivo(lido, arquivo));
  ASSERT_EQ(lido.Bases.size(), 4u);
  EXPECT_EQ(lido.Bases[3].Banco, "/d/tres.fdb");
  // The key was in the second "nfrmBackup", so the new value must also win on loading; an old
  // "/backup/" that took precedence there would undo the change.
  EXPECT_EQ(lido.PastasDestino, "/outro/");
}

// Checks what is accepted as a job file, and that loading, saving and GravarControles refuse the
// rest with TErroArquivoJob. An empty or blank file is accepted, with a state of its own.
TEST(ArquivoJob, SoUmArquivoDeTrabalhoELidoOuSobrescrito) {
  teste::PastaTemp temp;
  struct Caso {
    const char* nome;
    // Contents with NUL bytes are built with an explicit length, since a plain literal would end
    // at the first NUL. The UTF-16 case is 2 bytes of mark, 24 for the section name and 4 for the
    // line break, 30 in all; the binary one is 14 + 4 = 18. Those counts must follow any change to
    // the text.
    std::string bytes;
    bool pasta;
    TEstadoArquivoJob estado;  // meaningful when aceito
    bool aceito;
  } casos[] = {
      {"job", "[nfrmBackup]\r\nEditHost=h\r\n", false, TEstadoArquivoJob::Job, true},
      {"job utf16", std::string("\xFF\xFE[\0n\0f\0r\0m\0B\0a\0c\0k\0u\0p\0]\0\r\0\n\0", 30), false,
       TEstadoArquivoJob::Job, true},
      {"vazio", "", false, TEstadoArquivoJob::Vazio, true},
      {"brancos", " \r\n\r\n", false, TEstadoArquivoJob::Vazio, true},
      {"pasta", "", true, {}, false},
      {"binário", std::string("[nfrmBackup]\r\n\0\0\x01\x02", 18), false, {}, false},
      {"texto", "uma linha\n", false, {}, false},
      {"outro ini", "[Geral]\r\nchave=1\r\n", false, {}, false},
      {"grande", "[nfrmBackup]\r\n" + std::string(kTamanhoMaximoJob, 'a'), false, {}, false},
  };
  for (const auto& c : casos) {
    // The case name becomes the file name, and the checks after the loop use "vazio.vqx" and
    // "job.vqx" again, so renaming those two cases breaks them.
    const std::string p = temp / (std::string(c.nome) + ".vqx");
    if (c.pasta) std::filesystem::create_directory(p);
    else teste::Escrever(p, c.bytes);
    if (c.aceito) {
      EXPECT_EQ(ConferirArquivoJob(p), c.estado) << c.nome;
      continue;
    }
    EXPECT_THROW(ConferirArquivoJob(p), TErroArquivoJob) << c.nome;
    TJob job;
    // Caught by hand instead of with EXPECT_THROW because the message is checked too: it must name
    // the file that was refused.
    try {
      CarregarArquivo(job, p);
      ADD_FAILURE() << c.nome << " was read";
    } catch (const TErroArquivoJob& e) {
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    }
    EXPECT_THROW(SalvarArquivo(job, p), TErroArquivoJob) << c.nome;
    EXPECT_THROW(GravarControles(job, p), TErroArquivoJob) << c.nome;
    if (!c.pasta) {
      // The refused saves must not have touched the file. A folder has no bytes to compare, hence
      // the condition.
      EXPECT_EQ(teste::Ler(p), c.bytes) << c.nome;
    }
  }
  // ConferirArquivoJob reports a missing file as a state, since a save may create it.
  // ExigirArquivoJob is stricter: missing and empty files throw as well, and a real job file
  // passes.
  EXPECT_EQ(ConferirArquivoJob(temp / "falta.vqx"), TEstadoArquivoJob::Falta);
  EXPECT_THROW(ExigirArquivoJob(temp / "falta.vqx"), TErroArquivoJob);
  EXPECT_THROW(ExigirArquivoJob(temp / "vazio.vqx"), TErroArquivoJob);
  EXPECT_NO_THROW(ExigirArquivoJob(temp / "job.vqx"));
}
