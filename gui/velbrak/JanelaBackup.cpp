/*
 * Builds the main window of the backup program, ties its controls to the job record held by the
 * session, and runs backups and restores from it. Object names are the link between the two: the
 * controls are built first, then looked up by the names listed in kCamposJob and connected, so a
 * change on screen goes through ControleAlterado into the record, while Atualizar copies the
 * record back to the screen. FAtualizando stops that second path from feeding the first.
 * FEmExecucao marks a backup or restore in progress: edits are ignored, a close is put off and the
 * fields are locked. A backup works on its own thread while ExecutarProtegido keeps the window's
 * events moving, and what it threw is dealt with back on the window's thread.
 */
#include "gui/velbrak/JanelaBackup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <thread>

#include "backup/delivery/EnviarFTP.h"
#include "backup/job/Cripto.h"
#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/system/AgendarTarefa.h"
#include "backup/system/TarefaDiaria.h"
#include "gui/velbrak/IconeVelbrak.h"
#include "gui/velbrak/JanelaAgendamento.h"
#include "gui/velbrak/JanelaRestauro.h"

namespace velbrak::janela {

namespace {

// The captions are UTF-8 literals with Portuguese accents, so they are decoded explicitly; a plain
// const char* is enough only where the text is pure ASCII.
QString U(const char* s) { return QString::fromUtf8(s); }
// Takes the record's std::string as UTF-8, the counterpart of the toStdString calls that write
// fields to the record.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The companion becomes the label's buddy: the letter after "&" in the caption then moves the
// focus to that field with Alt, as Alt+P does for "&Pastas/Arquivos para Backup".
QLabel* Rotulo(QWidget* dono, const char* nome, const char* texto, QWidget* companheiro = nullptr) {
  auto* l = new QLabel(U(texto), dono);
  l->setObjectName(nome);
  if (companheiro) l->setBuddy(companheiro);
  return l;
}

// The object name is more than a label here: LigarControles finds the job's fields by it, and
// RecusarSenha recognises a password field by the echo mode set below.
QLineEdit* Edit(QWidget* dono, const char* nome, bool senha = false) {
  auto* e = new QLineEdit(dono);
  e->setObjectName(nome);
  DarLarguraMinima(e);
  if (senha) {
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(kEstiloSenha);
  }
  return e;
}

// A spin box or a list whose text field keeps room for the characters of any other field
// (DarLarguraMinima), beside its arrows.
void DarLarguraMinimaComSetas(QWidget* campo) {
  // A spin box and an editable list hold an inner QLineEdit; a list that is not editable has none
  // and is left as it is.
  auto* texto = campo->findChild<QLineEdit*>();
  if (!texto) return;
  DarLarguraMinima(texto);
  // The arrows get room in proportion to the font: with a text field of 120 pixels and a font 16
  // pixels high the whole control is at least 120 + 32 + 8 = 160 wide.
  campo->setMinimumWidth(texto->minimumWidth() + 2 * QFontMetrics(campo->font()).height() + 8);
}

// Named like the other fields so that LigarControles can find it; the job keeps its state as "1"
// or "0".
QCheckBox* Check(QWidget* dono, const char* nome, const char* texto) {
  auto* c = new QCheckBox(U(texto), dono);
  c->setObjectName(nome);
  return c;
}

// The layout is installed on w itself, so w must not have one yet. The margin applies to all four
// sides.
QVBoxLayout* Coluna(QWidget* w, int margem = 0) {
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(margem, margem, margem, margem);
  v->setSpacing(2);
  return v;
}

// A tab page named nome with its grid of four columns: caption, field, caption, field; the
// fields' columns take the width.
QGridLayout* PaginaEmGrade(const char* nome, QWidget*& pagina) {
  // The page is handed back without a parent; the caller has to put it in a tab widget or a scroll
  // area, which then owns it.
  pagina = new QWidget;
  pagina->setObjectName(nome);
  auto* g = new QGridLayout(pagina);
  g->setContentsMargins(6, 4, 6, 4);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(3);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  return g;
}

// A field with its caption on the left, on one row of a page's grid.
struct TCampoNaGrade {
  const char* nomeRotulo;
  const char* rotulo;
  QWidget* campo;
  // The caption sits at (linha, coluna) and the field starts one column to the right, spanning
  // colunas. With 1, 0, 3 the caption is in column 0 and the field fills columns 1 to 3; with 3,
  // 2, 1 the pair takes columns 2 and 3 of row 3.
  int linha, coluna, colunas;
};

// The field pointers are read when the caller's list is built, so the controls must be created
// before this call.
void PorNaGrade(QGridLayout* g, QWidget* pagina, std::initializer_list<TCampoNaGrade> campos) {
  for (const TCampoNaGrade& c : campos) {
    g->addWidget(Rotulo(pagina, c.nomeRotulo, c.rotulo, c.campo), c.linha, c.coluna);
    g->addWidget(c.campo, c.linha, c.coluna + 1, 1, c.colunas);
  }
}

}  // namespace

// Gives the record's form of a memo, with CRLF line ends: "a\nb" on screen becomes "a\r\nb". The
// paragraph separators are turned into '\n' first so that the second replacement covers them too.
// TextoParaMemo is the way back.
std::string TextoDoMemo(const QString& texto) {
  QString t = texto;
  t.replace(QChar(0x2029), '\n');  // paragraph separators of the text control
  t.replace('\n', "\r\n");
  return t.toStdString();
}

// The pairs go first: were a lone '\r' replaced before them, "a\r\nb" would become "a\n\nb" and
// gain an empty line.
QString TextoParaMemo(const std::string& texto) {
  QString t = Q(texto);
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}

// ---- construction -------------------------------------------------------------------------------

TJanelaBackup::TJanelaBackup(velbrak::TSessaoBackup& tn, std::vector<std::string> argumentos, QWidget* dono)
    : QWidget(dono), FSessao(tn), FArgumentos(std::move(argumentos)) {
  // The order below matters. LigarControles looks up what MontarControles created, Atualizar walks
  // the list LigarControles filled, and Centralizar needs the final size.
  setObjectName("nfrmBackup");
  setWindowTitle(U(velbrak::TSessaoBackup::kCaption));
  setWindowIcon(IconeVelbrak());
  MontarControles();
  LigarControles();
  Atualizar();
  resize(kLargura, kAltura);
  Centralizar();
  // Key presses reach the window before its controls: F1 works in every control.
  qApp->installEventFilter(this);
  MemoBackup->setFocus(Qt::OtherFocusReason);
  FSessao.RegistrarTipoArquivo();
}

// The controls are children of the window, directly or through their areas, so Qt deletes them;
// QObject also takes the window off the application's event filters.
TJanelaBackup::~TJanelaBackup() = default;

// Areas are added from top to bottom, and the stretch factor and the sizes further down refer to
// them by that position. Adding or moving an area means adjusting both.
void TJanelaBackup::MontarControles() {
  auto* raiz = Coluna(this, 4);
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName("SplitterAreas");
  FSplitter->setChildrenCollapsible(false);
  FSplitter->setHandleWidth(5);
  FSplitter->addWidget(MontarAreaBases());
  FSplitter->addWidget(MontarAreaMemo(MemoLinhaComando, "MemoLinhaComando", "&Linhas de Comando",
                                      "Linhas de comando para serem executadas"));
  FSplitter->addWidget(
      MontarAreaMemo(MemoBackup, "MemoBackup", "&Pastas/Arquivos para Backup",
                     "Arquivos e/ou pastas para Salvora, uses _{nome} para dividir em mais arquivos."));
  FSplitter->addWidget(MontarAreaMemo(
      MemoExclusao, "MemoExclusao", "Pastas/Arquivos para &EXCLUSÃO do Salvora",
      "Extensões ou arquivos para serem ignorados no Salvora (exemplo *.dcu), todos os arquivos *.dcu "
      "existentes nas pastas informadas acima serão ignorados"));
  FSplitter->addWidget(MontarAreaDestinos());
  FSplitter->addWidget(MontarAreaOpcoes());
  // The source list takes the height the other areas leave.
  for (int i = 0; i < FSplitter->count(); ++i) FSplitter->setStretchFactor(i, i == 2 ? 1 : 0);
  // One starting height per area, in the order added: databases, command lines, sources,
  // exclusions, destinations, options.
  FSplitter->setSizes({96, 62, 150, 62, 62, 150});
  raiz->addWidget(FSplitter, 1);
  raiz->addWidget(MontarBarraExecucao(), 0);
}

QWidget* TJanelaBackup::MontarAreaBases() {
  auto* area = new QWidget(this);
  area->setObjectName("PanelFirebird");
  auto* v = Coluna(area);
  auto* topo = new QHBoxLayout;
  topo->setSpacing(2);
  ScrollBoxFb = new QScrollArea(area);
  ScrollBoxFb->setObjectName("ScrollBoxFb");
  ScrollBoxFb->setWidgetResizable(true);
  ScrollBoxFb->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FConteudoBases = new QWidget;
  FConteudoBases->setObjectName("ScrollBoxFbConteudo");
  FPilhaBases = new QVBoxLayout(FConteudoBases);
  FPilhaBases->setContentsMargins(0, 0, 0, 0);
  FPilhaBases->setSpacing(1);  // each frame one pixel below the one before
  // This stretch stays the last item of the stack and pushes the frames to the top. Atualizar
  // inserts new frames just before it, and Frames passes over it because it holds no widget.
  FPilhaBases->addStretch(1);
  ScrollBoxFb->setWidget(FConteudoBases);
  ScrollBoxFb->setMinimumHeight(TQuadroBase::kAltura + 6);

  topo->addWidget(
      Rotulo(area, "LabelFirebird",
             "Arquivos &Firebird para Backup (gbak da pasta do programa ou do Firebird instalado)",
             ScrollBoxFb),
      1);
  // Flat tool buttons that never take the focus: "Deleta&r" acts on the entry whose field the
  // user was in.
  ButtonAdd = new QToolButton(area);
  ButtonAdd->setObjectName("ButtonAdd");
  ButtonAdd->setText(U("Ad&icionar"));
  ButtonDel = new QToolButton(area);
  ButtonDel->setObjectName("ButtonDel");
  ButtonDel->setText(U("Deleta&r"));
  for (QToolButton* b : {ButtonAdd, ButtonDel}) {
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    topo->addWidget(b);
  }
  v->addLayout(topo);
  v->addWidget(ScrollBoxFb, 1);
  return area;
}

// Shared by the three memo areas. The memo pointer is taken by reference, so the window's own
// member is set here, and nome also names the surrounding controls: "MemoBackup" gives
// "PanelMemoBackup" and "LabelMemoBackup".
QWidget* TJanelaBackup::MontarAreaMemo(QPlainTextEdit*& memo, const char* nome, const char* rotulo,
                                       const char* dica) {
  auto* area = new QWidget(this);
  area->setObjectName(QString("Panel") + nome);
  auto* v = Coluna(area);
  memo = new QPlainTextEdit(area);
  memo->setObjectName(nome);
  memo->setToolTip(U(dica));
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab moves on to the next control instead of being typed into the list of paths.
  memo->setTabChangesFocus(true);
  memo->setMinimumHeight(32);
  v->addWidget(Rotulo(area, (std::string("Label") + nome).c_str(), rotulo, memo));
  v->addWidget(memo, 1);
  return area;
}

QWidget* TJanelaBackup::MontarAreaDestinos() {
  auto* area = new QWidget(this);
  area->setObjectName("PanelDestinos");
  auto* v = Coluna(area);
  EditDestino = new QPlainTextEdit(area);
  EditDestino->setObjectName("EditDestino");
  EditDestino->setLineWrapMode(QPlainTextEdit::NoWrap);
  EditDestino->setTabChangesFocus(true);
  EditDestino->setMinimumHeight(32);
  ButtonProcurarDestino = new QToolButton(area);
  ButtonProcurarDestino->setObjectName("ButtonProcurarDestino");
  ButtonProcurarDestino->setText("...");
  v->addWidget(Rotulo(area, "LabelDestino", "Pastas &Destinos Backup", EditDestino));
  auto* linha = new QHBoxLayout;
  linha->setSpacing(2);
  linha->addWidget(EditDestino, 1);
  linha->addWidget(ButtonProcurarDestino, 0, Qt::AlignTop);
  v->addLayout(linha, 1);
  // How many runs each destination keeps; the older archives of this job are deleted.
  EditManterBackups = new QSpinBox(area);
  EditManterBackups->setObjectName("EditManterBackups");
  EditManterBackups->setRange(0, 9999);
  EditManterBackups->setSpecialValueText(U("todos"));
  EditManterBackups->setToolTip(
      U("Quantas execuções cada pasta de destino guarda; os backups mais antigos deste "
        "trabalho são apagados depois das cópias. 0 (todos) não apaga nada."));
  auto* manter = new QHBoxLayout;
  manter->addWidget(Rotulo(area, "LabelManterBackups", "&Manter backups:", EditManterBackups));
  manter->addWidget(EditManterBackups);
  manter->addStretch(1);
  v->addLayout(manter);
  return area;
}

QWidget* TJanelaBackup::MontarAreaOpcoes() {
  auto* area = new QWidget(this);
  area->setObjectName("PanelOpcoes");
  auto* h = new QHBoxLayout(area);
  h->setContentsMargins(0, 2, 0, 0);
  h->setSpacing(8);

  auto* esquerda = new QGridLayout;
  esquerda->setHorizontalSpacing(6);
  esquerda->setVerticalSpacing(3);
  EditMascara = Edit(area, "EditMascara");
  EditSenhaZip = Edit(area, "EditSenhaZip", true);
  ComboCriptografia = new QComboBox(area);
  ComboCriptografia->setObjectName("ComboCriptografia");
  // ControleAlterado stores the text of the chosen item, so these item texts are themselves the
  // values written to the job.
  ComboCriptografia->addItems({velbrak::kCifraAes256, velbrak::kCifraTradicional});
  ComboCriptografia->setToolTip(
      U("A criptografia dos arquivos ZIP com senha: AES-256 (7-Zip, WinZip, WinRAR) ou Tradicional, "
        "que o Windows Explorer abre mas que se quebra sem a senha"));
  PermissaoArquivos = Edit(area, "PermissaoArquivos");
  // Four characters hold an octal mode with its leading zero, such as 0640.
  PermissaoArquivos->setMaxLength(4);
  PermissaoArquivos->setToolTip(
      U("Permissões dos arquivos compactados e das cópias, em octal: 0600 só o dono, 0640 também o grupo"));
  CheckBoxDelLocal = Check(area, "CheckBoxDelLocal", "Deletar backup da primeira linha do destino");
  CheckBoxHibernar = Check(area, "CheckBoxHibernar", "Hibernar ao finalizar");
  CheckBoxUsar7Zip = Check(area, "CheckBoxUsar7Zip", "Usar 7 Zip");
  CheckBoxRestore = Check(area, "CheckBoxRestore", "Restore ao Finalizar");
  CheckBoxRestore->setToolTip(
      U("Marque esta opção se deseja que seja efetuado um Restore automaticamene no final do Backup"));
  CheckBoxTestarBackup = Check(area, "CheckBoxTestarBackup", "Testar restauração do backup");
  CheckBoxTestarBackup->setToolTip(
      U("Restaura cada backup numa base temporária da pasta de trabalho, confere as tabelas e conta os "
        "registros; "
        "a base em uso não é tocada"));
  CheckBoxGravarAvisos = Check(area, "CheckBoxGravarAvisos", "Gravar avisos na primeira base");
  CheckBoxGravarAvisos->setToolTip(
      U("A execução automática grava o resultado de cada base como aviso na primeira base (a do sistema); "
        "desmarque quando a primeira base não é a do sistema"));
  ButtonAgendar = new QPushButton(U("&Agendar tarefa diária"), area);
  ButtonAgendar->setObjectName("ButtonAgendar");
  esquerda->addWidget(Rotulo(area, "LabelMascara", "Mascara nome arquivo:", EditMascara), 0, 0);
  auto* mascara = new QHBoxLayout;
  mascara->addWidget(EditMascara, 1);
  mascara->addWidget(Rotulo(area, "LabelPermissaoArquivos", "&Permissão", PermissaoArquivos));
  mascara->addWidget(PermissaoArquivos);
  esquerda->addLayout(mascara, 0, 1);
  esquerda->addWidget(Rotulo(area, "LabelSenhaZip", "Senha ZIP", EditSenhaZip), 1, 0);
  auto* senha = new QHBoxLayout;
  senha->addWidget(EditSenhaZip, 1);
  senha->addWidget(ComboCriptografia);
  esquerda->addLayout(senha, 1, 1);
  esquerda->addWidget(CheckBoxDelLocal, 2, 0, 1, 2);
  esquerda->addWidget(CheckBoxHibernar, 3, 0);
  esquerda->addWidget(CheckBoxUsar7Zip, 3, 1);
  esquerda->addWidget(CheckBoxRestore, 4, 0, 1, 2);
  esquerda->addWidget(CheckBoxTestarBackup, 5, 0, 1, 2);
  esquerda->addWidget(CheckBoxGravarAvisos, 6, 0, 1, 2);
  esquerda->addWidget(ButtonAgendar, 7, 0, 1, 2);
  esquerda->setRowStretch(8, 1);
  h->addLayout(esquerda, 0);

  PageControl1 = new QTabWidget(area);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setTabPosition(QTabWidget::West);
  // The position of a tab is what the job stores as PaginaEnvio: 0 is FTP and 1 is Email. Swapping
  // these two calls would open jobs already saved on the other page.
  PageControl1->addTab(MontarPaginaFTP(), "FTP ");
  PageControl1->addTab(MontarPaginaEmail(), "Email");
  h->addWidget(PageControl1, 1);
  return area;
}

// Returns the scroll area around the page, not the page itself, so that is what becomes the tab.
// The controls must all be in the grid before the width is measured at the end.
QWidget* TJanelaBackup::MontarPaginaFTP() {
  QWidget* pagina = nullptr;
  QGridLayout* g = PaginaEmGrade("TabSheetFTP", pagina);
  CheckBoxCopiarServidor = Check(pagina, "CheckBoxCopiarServidor", "Copiar p/ Servidor FTP");
  CheckBoxModoPassivo = Check(pagina, "CheckBoxModoPassivo", "Modo Passivo");
  EditHost = Edit(pagina, "EditHost");
  EditDiretorio = Edit(pagina, "EditDiretorio");
  EditUsuario = Edit(pagina, "EditUsuario");
  EditSenhaServidor = Edit(pagina, "EditSenhaServidor", true);
  SenhaChaveSSH = Edit(pagina, "SenhaChaveSSH", true);
  SenhaChaveSSH->setToolTip(U("A senha da chave SSH do SFTP; vazia quando a chave não tem senha"));
  g->addWidget(CheckBoxCopiarServidor, 0, 0, 1, 2);
  g->addWidget(CheckBoxModoPassivo, 0, 2, 1, 2);
  PorNaGrade(g, pagina,
             {{"LabelHost", "Host (Nome ou IP)", EditHost, 1, 0, 3},
              {"LabelDiretorio", "Pasta", EditDiretorio, 2, 0, 3},
              {"LabelUsuario", "Usuário", EditUsuario, 3, 0, 1},
              {"LabelSenhaServidor", "Senha", EditSenhaServidor, 3, 2, 1},
              {"LabelSenhaChaveSSH", "Senha da chave SSH", SenhaChaveSSH, 4, 0, 1}});
  g->addWidget(MontarGrupoS3(pagina), 5, 0, 1, 4);
  g->setRowStretch(6, 1);
  // The page scrolls up and down where the window is too low for it, never sideways: its
  // fields keep their width.
  auto* rolagem = new QScrollArea;
  rolagem->setObjectName("ScrollBoxFTP");
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidgetResizable(true);
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rolagem->setWidget(pagina);
  // The vertical scroll bar's width is added to the page's own minimum, so the fields are not cut
  // off on the right when the bar appears, sideways scrolling being switched off.
  rolagem->setMinimumWidth(pagina->minimumSizeHint().width() +
                           rolagem->verticalScrollBar()->sizeHint().width());
  return rolagem;
}

// Built as a group inside the FTP page, with the same four-column grid so that PorNaGrade can
// place its fields too.
QWidget* TJanelaBackup::MontarGrupoS3(QWidget* pagina) {
  auto* grupo = new QGroupBox(U("Armazenamento de objetos (S3)"), pagina);
  grupo->setObjectName("GroupBoxS3");
  auto* g = new QGridLayout(grupo);
  g->setContentsMargins(6, 4, 6, 4);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(3);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  CheckBoxEnviarS3 = Check(grupo, "CheckBoxEnviarS3", "Copiar p/ armazenamento S3");
  CheckBoxS3EstiloCaminho = Check(grupo, "CheckBoxS3EstiloCaminho", "Bucket no caminho");
  CheckBoxS3EstiloCaminho->setToolTip(
      U("Endereça o bucket no caminho (https://servidor/bucket/...) e não no nome do servidor; "
        "já é assim para um endereço IP ou com porta"));
  EditS3Endereco = Edit(grupo, "EditS3Endereco");
  EditS3Endereco->setPlaceholderText("https://s3.us-east-1.amazonaws.com");
  EditS3Bucket = Edit(grupo, "EditS3Bucket");
  EditS3Regiao = Edit(grupo, "EditS3Regiao");
  EditS3Regiao->setPlaceholderText(U("a do endereço"));
  EditS3Prefixo = Edit(grupo, "EditS3Prefixo");
  EditS3Prefixo->setToolTip(U("A pasta dos backups deste trabalho no bucket (por exemplo velbrak/loja1)"));
  EditS3Chave = Edit(grupo, "EditS3Chave");
  EditS3Segredo = Edit(grupo, "EditS3Segredo", true);
  ComboS3Classe = new QComboBox(grupo);
  ComboS3Classe->setObjectName("ComboS3Classe");
  ComboS3Classe->setEditable(true);  // each provider has classes of its own
  ComboS3Classe->addItems({"STANDARD", "STANDARD_IA", "ONEZONE_IA", "INTELLIGENT_TIERING", "GLACIER_IR"});
  ComboS3Classe->setToolTip(U("Classe de armazenamento dos objetos; STANDARD serve em todo servidor"));
  EditS3Bloqueio = new QSpinBox(grupo);
  EditS3Bloqueio->setObjectName("EditS3Bloqueio");
  // 0 is shown as "nenhum"; the upper end is 100 years of 365 days.
  EditS3Bloqueio->setRange(0, 36500);
  EditS3Bloqueio->setSpecialValueText(U("nenhum"));
  EditS3Bloqueio->setSuffix(U(" dias"));
  EditS3Bloqueio->setToolTip(
      U("Object Lock (COMPLIANCE): por quantos dias ninguém, nem com as chaves deste trabalho, apaga ou "
        "altera cada backup enviado. O bucket precisa ter o Object Lock habilitado."));
  EditS3Parte = new QSpinBox(grupo);
  EditS3Parte->setObjectName("EditS3Parte");
  // The limits are those of S3 multipart uploads: 5 MiB is the smallest part allowed before the
  // last one, and 5120 MiB, or 5 GiB, the largest.
  EditS3Parte->setRange(5, 5120);
  EditS3Parte->setSuffix(" MiB");
  EditS3Parte->setToolTip(U("Tamanho de cada parte de um envio em partes (arquivos de 64 MiB ou mais)"));
  // Has to come after ComboS3Classe was made editable, since before that it has no text field to
  // measure and would be passed over.
  for (QWidget* w : std::initializer_list<QWidget*>{ComboS3Classe, EditS3Bloqueio, EditS3Parte})
    DarLarguraMinimaComSetas(w);
  g->addWidget(CheckBoxEnviarS3, 0, 0, 1, 2);
  g->addWidget(CheckBoxS3EstiloCaminho, 0, 2, 1, 2);
  PorNaGrade(g, grupo,
             {{"LabelS3Endereco", "Endereço", EditS3Endereco, 1, 0, 3},
              {"LabelS3Bucket", "Bucket", EditS3Bucket, 2, 0, 1},
              {"LabelS3Regiao", "Região", EditS3Regiao, 2, 2, 1},
              {"LabelS3Prefixo", "Pasta", EditS3Prefixo, 3, 0, 3},
              {"LabelS3Chave", "Chave", EditS3Chave, 4, 0, 1},
              {"LabelS3Segredo", "Segredo", EditS3Segredo, 4, 2, 1},
              {"LabelS3Classe", "Classe", ComboS3Classe, 5, 0, 1},
              {"LabelS3Bloqueio", "Bloqueio", EditS3Bloqueio, 5, 2, 1},
              {"LabelS3Parte", "Parte", EditS3Parte, 6, 0, 1}});
  return grupo;
}

// Unlike the FTP page this one is returned bare, without a scroll area.
QWidget* TJanelaBackup::MontarPaginaEmail() {
  QWidget* pagina = nullptr;
  QGridLayout* g = PaginaEmGrade("TabSheetEmail", pagina);
  CheckBoxEnviarEmail = Check(pagina, "CheckBoxEnviarEmail", "Enviar p/ Email");
  EditEmailHost = Edit(pagina, "EditEmailHost");
  EditEmails = Edit(pagina, "EditEmails");
  EditEmailUsuario = Edit(pagina, "EditEmailUsuario");
  EditEmailSenha = Edit(pagina, "EditEmailSenha", true);
  EditDivdirAnexo = Edit(pagina, "EditDivdirAnexo");
  // The failure report uses the same server and addresses, with or without the archives.
  CheckBoxAvisarFalha = Check(pagina, "CheckBoxAvisarFalha", "Avisar falhas por Email");
  g->addWidget(CheckBoxEnviarEmail, 0, 0, 1, 4);
  PorNaGrade(g, pagina,
             {{"LabelEmailHost", "Host (Nome ou IP)", EditEmailHost, 1, 0, 3},
              {"LabelEmails", "Emails", EditEmails, 2, 0, 3},
              {"LabelEmailUsuario", "Usuário", EditEmailUsuario, 3, 0, 1},
              {"LabelEmailSenha", "Senha", EditEmailSenha, 3, 2, 1},
              {"LabelDivdirAnexo", "Dividir Anexo (b)", EditDivdirAnexo, 4, 0, 1}});
  // Shares row 4 with the attachment size, taking the caption and field columns on the right that
  // the size leaves free.
  g->addWidget(CheckBoxAvisarFalha, 4, 2, 1, 2);
  g->setRowStretch(5, 1);
  return pagina;
}

QWidget* TJanelaBackup::MontarBarraExecucao() {
  auto* barra = new QWidget(this);
  barra->setObjectName("PanelExecucao");
  auto* v = Coluna(barra);
  // Replaces the zero margins Coluna has just set, to leave two pixels above the status line.
  v->setContentsMargins(0, 2, 0, 0);
  Label7 = new QLabel(U("Arquivos"), barra);
  Label7->setObjectName("Label7");
  // A long file name must not widen the window.
  Label7->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Without this QLabel guesses the format, and a file name or message that looks like markup
  // would be rendered instead of shown as written.
  Label7->setTextFormat(Qt::PlainText);
  auto* linha = new QHBoxLayout;
  linha->setSpacing(6);
  ButtonIniciarSalvora = new QPushButton(U("&Iniciar"), barra);
  ButtonIniciarSalvora->setObjectName("ButtonIniciarSalvora");
  ButtonIniciarSalvora->setToolTip(U("Iniciar o Salvora"));
  ButtonCancelarSalvora = new QPushButton(U("&Cancelar"), barra);
  ButtonCancelarSalvora->setObjectName("ButtonCancelarSalvora");
  ButtonCancelarSalvora->setToolTip(U("Cancelar o Salvora"));
  ProgressBarSalvora = new QProgressBar(barra);
  ProgressBarSalvora->setObjectName("ProgressBarSalvora");
  ProgressBarSalvora->setRange(0, 100);
  ProgressBarSalvora->setValue(0);
  // sizePolicy() returns a copy, so the changed policy has to be set back on the bar.
  QSizePolicy politica = ProgressBarSalvora->sizePolicy();
  politica.setRetainSizeWhenHidden(true);  // the bar comes and goes without moving the buttons
  ProgressBarSalvora->setSizePolicy(politica);
  ProgressBarSalvora->hide();
  ButtonRestaurar = new QPushButton(U("&Restaurar"), barra);
  ButtonRestaurar->setObjectName("ButtonRestaurar");
  ButtonRestaurar->setToolTip(U("Restaurar uma base de um arquivo do trabalho"));
  // Alt+R stays "Deleta&r"'s: two buttons of one letter would each wait for the other.
  ButtonRestaurar->setShortcut(QKeySequence());
  linha->addWidget(ButtonIniciarSalvora);
  linha->addWidget(ButtonCancelarSalvora);
  linha->addWidget(ButtonRestaurar);
  linha->addWidget(ProgressBarSalvora, 1);
  v->addWidget(Label7);
  v->addLayout(linha);
  return barra;
}

// Centres on the part of the screen the task bar leaves free. On a free area of 1920 x 1040 at the
// origin the centre is (959, 519), so a window of 800 x 600 goes to (559, 219). With no screen at
// all the position is left alone.
void TJanelaBackup::Centralizar() {
  QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!tela) return;
  const QRect area = tela->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

// ---- binding ---------------------------------------------------------------------------------

void TJanelaBackup::LigarControles() {
  // FControlesJob ends up in the same order as kCamposJob, and Atualizar relies on that: control i
  // shows field i. A field added to the table needs a control of that object name and of a kind
  // handled below, here as well as in ControleAlterado and Atualizar.
  for (const auto& campo : velbrak::kCamposJob) {
    QWidget* c = findChild<QWidget*>(campo.Nome);
    Q_ASSERT(c);
    FControlesJob.push_back(c);
    // The casts pick the change signal that suits the kind of control. Each lambda carries the
    // control itself, so one handler serves them all.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(c))
      connect(memo, &QPlainTextEdit::textChanged, this, [this, c] { ControleAlterado(c); });
    else if (auto* edit = qobject_cast<QLineEdit*>(c))
      connect(edit, &QLineEdit::textChanged, this, [this, c] { ControleAlterado(c); });
    else if (auto* check = qobject_cast<QCheckBox*>(c))
      connect(check, &QCheckBox::toggled, this, [this, c] { ControleAlterado(c); });
    else if (auto* paginas = qobject_cast<QTabWidget*>(c))
      connect(paginas, &QTabWidget::currentChanged, this, [this, c] { ControleAlterado(c); });
    else if (auto* numero = qobject_cast<QSpinBox*>(c))
      connect(numero, &QSpinBox::valueChanged, this, [this, c] { ControleAlterado(c); });
    else if (auto* lista = qobject_cast<QComboBox*>(c))
      connect(lista, &QComboBox::currentTextChanged, this, [this, c] { ControleAlterado(c); });
  }
  connect(ButtonAdd, &QToolButton::clicked, this, &TJanelaBackup::ButtonAddClick);
  connect(ButtonDel, &QToolButton::clicked, this, &TJanelaBackup::ButtonDelClick);
  connect(ButtonProcurarDestino, &QToolButton::clicked, this, &TJanelaBackup::ButtonProcurarDestinoClick);
  connect(ButtonAgendar, &QPushButton::clicked, this, &TJanelaBackup::ButtonAgendarClick);
  connect(ButtonIniciarSalvora, &QPushButton::clicked, this, &TJanelaBackup::ButtonIniciarSalvoraClick);
  connect(ButtonCancelarSalvora, &QPushButton::clicked, this, &TJanelaBackup::ButtonCancelarSalvoraClick);
  connect(ButtonRestaurar, &QPushButton::clicked, this, &TJanelaBackup::ButtonRestaurarClick);
}

// Called once for each frame Atualizar creates; Qt drops the connection when the frame is deleted.
void TJanelaBackup::LigarFrame(TQuadroBase* frame) {
  connect(frame, &TQuadroBase::CampoAlterado, this, &TJanelaBackup::CampoBaseAlterado);
}

// Turns the control's state into the text form the record takes and stores it under the control's
// object name. Changes made by Atualizar arrive here too and are dropped by the first test, as
// they came from the record.
void TJanelaBackup::ControleAlterado(QWidget* c) {
  // While the run works on the record nothing of it is edited (the page shown is taken when
  // the run ends).
  if (FAtualizando || FEmExecucao) return;
  std::string valor;
  // Every kind becomes a string: a ticked box "1", the second tab "1", a spin box at 7 "7". A spin
  // box gives its bare number, without a suffix such as " dias" and without the special text for
  // 0.
  if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) valor = TextoDoMemo(memo->toPlainText());
  else if (auto* edit = qobject_cast<QLineEdit*>(c)) valor = edit->text().toStdString();
  else if (auto* check = qobject_cast<QCheckBox*>(c)) valor = std::string(1, check->isChecked() ? '1' : '0');
  else if (auto* paginas = qobject_cast<QTabWidget*>(c)) valor = std::to_string(paginas->currentIndex());
  else if (auto* numero = qobject_cast<QSpinBox*>(c)) valor = std::to_string(numero->value());
  else if (auto* lista = qobject_cast<QComboBox*>(c)) valor = lista->currentText().toStdString();
  const std::string nome = c->objectName().toStdString();
  // DefinirCampo answers false when the record did not take the value; RecusarSenha reacts to that
  // for password fields and ignores other controls.
  if (!FSessao.DefinirCampo(nome, valor)) RecusarSenha(c, nome);
  // Comes after DefinirCampo because the handler reads the flag from the record, not from the
  // check box.
  if (c == CheckBoxCopiarServidor || c == CheckBoxModoPassivo || c == CheckBoxEnviarEmail)
    CheckBoxCopiarServidorClick();
}

// The enabled fields follow CamposServidorFtp for the record's EnviarPorFtp. The handler may also
// mark the job as changed, so it is not a mere refresh of the screen.
void TJanelaBackup::CheckBoxCopiarServidorClick() {
  const auto estado = velbrak::CamposServidorFtp(FSessao.Job.EnviarPorFtp);
  if (estado.MarcaAlteracao) FSessao.Alterado = true;
  EditHost->setEnabled(estado.EditHost);
  EditDiretorio->setEnabled(estado.EditDiretorio);
  EditUsuario->setEnabled(estado.EditUsuario);
  EditSenhaServidor->setEnabled(estado.EditSenhaServidor);
  // The key's password has no flag of its own and goes with the server password.
  SenhaChaveSSH->setEnabled(estado.EditSenhaServidor);
}

// The record knows its databases by position, so the frame is translated to its index in the
// stack; this holds because Atualizar keeps frames and Job.Bases in the same order.
void TJanelaBackup::CampoBaseAlterado(TQuadroBase* frame, const QString& campo, const QString& texto) {
  if (FAtualizando || FEmExecucao) return;
  const auto frames = Frames();
  auto it = std::find(frames.begin(), frames.end(), frame);
  // A frame that is no longer in the stack has no entry to write to.
  if (it == frames.end()) return;
  const size_t i = static_cast<size_t>(it - frames.begin());
  // The name for the message is put together from the prefix, the index and the field's name,
  // because the same field exists once in each frame.
  if (!FSessao.DefinirCampoBase(i, campo.toStdString(), texto.toStdString()))
    RecusarSenha(frame->Campo(campo.toStdString()),
                 velbrak::kPrefixoBase + std::to_string(i) + " " + campo.toStdString());
  // A password field that changed may have dropped its kept password; nothing to show for it.
}

void TJanelaBackup::RecusarSenha(QWidget* campo, const std::string& nome) {
  auto* edit = qobject_cast<QLineEdit*>(campo);
  if (!edit || edit->echoMode() != QLineEdit::Password) return;
  // The job refused the password (the job file could not keep it): the field shows what the
  // job holds, and the message comes once the edit is over.
  Atualizar();
  // This runs inside the field's own change signal, and a modal box opened here would start an
  // event loop in the middle of the edit. With a delay of zero the box waits until control is back
  // in the event loop. The name is captured by copy since the caller's string is gone by then, and
  // the timer is dropped if the window is destroyed first.
  QTimer::singleShot(0, this,
                     [this, nome] { FSessao.Interacao().Erro(velbrak::TextoSenhaForaDoWin1252(nome)); });
}

// Read from the layout on each call, so there is no second list to keep in step. The result is in
// screen order, which is also the order of Job.Bases; the stretch at the end has no widget and is
// skipped.
std::vector<TQuadroBase*> TJanelaBackup::Frames() const {
  std::vector<TQuadroBase*> r;
  for (int i = 0; i < FPilhaBases->count(); ++i)
    if (auto* f = qobject_cast<TQuadroBase*>(FPilhaBases->itemAt(i)->widget())) r.push_back(f);
  return r;
}

// Shows the whole record and can be called after any change to it. Values are compared before they
// are set, because setting a text again would lose the cursor position and undo history of a field
// the user is working in.
void TJanelaBackup::Atualizar() {
  // Setting the controls fires their change signals; while this is on, ControleAlterado and
  // CampoBaseAlterado return at once and the record is not written from its own display.
  FAtualizando = true;
  for (size_t i = 0; i < FControlesJob.size(); ++i) {
    QWidget* c = FControlesJob[i];
    const std::string valor = velbrak::ValorCampo(FSessao.Job, velbrak::kCamposJob[i]);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) {
      // Compared in the memo's form: the record has CRLF and the memo '\n', so comparing the raw
      // value would find a difference in every text of several lines.
      const QString texto = TextoParaMemo(valor);
      if (memo->toPlainText() != texto) memo->setPlainText(texto);
    } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
      const QString texto = Q(valor);
      if (edit->text() != texto) edit->setText(texto);
    } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
      // Anything other than "0" counts as ticked, an empty value included.
      const bool marcado = valor != "0";
      if (check->isChecked() != marcado) check->setChecked(marcado);
    } else if (auto* paginas = qobject_cast<QTabWidget*>(c)) {
      // A page number outside the tabs is brought to the nearest one: with two tabs, 5 shows page
      // 1 and -1 shows page 0.
      const int pagina = std::clamp(FSessao.Job.PaginaEnvio, 0, paginas->count() - 1);
      if (paginas->currentIndex() != pagina) paginas->setCurrentIndex(pagina);
    } else if (auto* numero = qobject_cast<QSpinBox*>(c)) {
      const int n = std::clamp(velbrak::LerInteiro(valor).value_or(0), numero->minimum(), numero->maximum());
      if (numero->value() != n) numero->setValue(n);
    } else if (auto* lista = qobject_cast<QComboBox*>(c)) {
      // A value the list does not hold (a job file edited by hand) is shown as it is; the run
      // refuses it. The cipher of a job without the key is AES-256.
      const QString texto = Q(valor.empty() && lista == ComboCriptografia ? velbrak::kCifraAes256 : valor);
      // A list that is not editable can only select an item it has, so an unknown value is added
      // first; otherwise setCurrentText would change nothing.
      if (!lista->isEditable() && lista->findText(texto) < 0) lista->addItem(texto);
      if (lista->currentText() != texto) lista->setCurrentText(texto);
    }
  }
  // The entry frames follow the record's list.
  auto frames = Frames();
  // Surplus frames go from the end whichever entry was removed, since Mostrar refills all the
  // remaining ones below. Deleting a widget also takes it out of the layout.
  while (frames.size() > FSessao.Job.Bases.size()) {
    delete frames.back();
    frames.pop_back();
  }
  while (frames.size() < FSessao.Job.Bases.size()) {
    auto* f = new TQuadroBase(FConteudoBases);
    // The last position belongs to the stretch: with two frames the stack counts 3 items and the
    // new frame goes in at index 2, between them and the stretch.
    FPilhaBases->insertWidget(FPilhaBases->count() - 1, f);
    LigarFrame(f);
    f->show();
    frames.push_back(f);
    // TravarEdicao reaches just the frames that exist when it is called, so a frame created during
    // a run is locked here.
    if (FEmExecucao)
      for (QLineEdit* e : f->findChildren<QLineEdit*>()) e->setReadOnly(true);
  }
  for (size_t i = 0; i < frames.size(); ++i) frames[i]->Mostrar(FSessao.Job.Bases[i]);
  const QString titulo = Q(FSessao.Caption);
  if (windowTitle() != titulo) setWindowTitle(titulo);
  FAtualizando = false;
}

// Text fields become read-only, so their contents can still be selected and copied, while check
// boxes and lists have no such state and are disabled. The tab widget is left out on purpose: the
// pages can be looked through during a run, and ExecutarProtegido takes over the page shown at the
// end.
void TJanelaBackup::TravarEdicao(bool travar) {
  for (QWidget* c : FControlesJob) {
    if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) memo->setReadOnly(travar);
    else if (auto* edit = qobject_cast<QLineEdit*>(c)) edit->setReadOnly(travar);
    else if (auto* check = qobject_cast<QCheckBox*>(c)) check->setEnabled(!travar);
    else if (auto* numero = qobject_cast<QSpinBox*>(c)) numero->setReadOnly(travar);
    else if (auto* lista = qobject_cast<QComboBox*>(c)) lista->setEnabled(!travar);
  }
  for (TQuadroBase* f : Frames())
    for (QLineEdit* e : f->findChildren<QLineEdit*>()) e->setReadOnly(travar);
  for (QWidget* b :
       std::initializer_list<QWidget*>{ButtonAdd, ButtonDel, ButtonProcurarDestino, ButtonAgendar})
    b->setEnabled(!travar);
}

// ---- start-up and close ----------------------------------------------------------------------

void TJanelaBackup::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  // A window may be shown more than once, but the job is opened only the first time. The two flags
  // cover the time before and after FormActivate has run; the zero timer lets this event finish
  // before the job is opened.
  if (!FAtivado && !FAtivacaoPendente) {
    FAtivacaoPendente = true;
    QTimer::singleShot(0, this, [this] { FormActivate(); });
  }
}

// Opens the job named in the arguments, once. In automatic mode Abrir works on the run's thread
// under ExecutarProtegido, which also reports its errors; otherwise it runs right here and errors
// are reported below.
void TJanelaBackup::FormActivate() {
  if (FAtivado) return;
  FAtivado = true;
  FAtivacaoPendente = false;
  const bool automatico = velbrak::ArgumentosModoAutomatico(FArgumentos);
  velbrak::TSessaoBackup::TInicio inicio = velbrak::TSessaoBackup::TInicio::Interativo;
  bool carregou = false;
  // Writes to locals of this function, possibly from the run's thread. That works because
  // ExecutarProtegido joins the thread before it returns. carregou stays false when Abrir throws.
  auto partida = [&] {
    inicio = FSessao.Abrir(FArgumentos);
    carregou = true;
  };
  if (automatico) {
    raise();
    activateWindow();
    ExecutarProtegido(partida);
  } else {
    try {
      partida();
    } catch (const std::exception& e) {
      Atualizar();
      FSessao.Interacao().Erro(e.what());
    }
    Atualizar();
  }
  if (carregou) ButtonIniciarSalvora->setFocus(Qt::OtherFocusReason);
  // Queued, so the close starts after this function has returned. It goes through closeEvent like
  // a close by the user.
  if (inicio == velbrak::TSessaoBackup::TInicio::AutomaticoConcluido)
    QTimer::singleShot(0, this, [this] { close(); });
}

void TJanelaBackup::closeEvent(QCloseEvent* evento) {
  if (FEmExecucao) {
    // The run is still using the job: the window closes when it ends.
    FFecharAoTerminar = true;
    evento->ignore();
    return;
  }
  // Another close request that arrives while Fechar is still at work, for instance through the
  // event loop of a box, is refused, so that Fechar is not entered twice.
  if (FFechando) {
    evento->ignore();
    return;
  }
  FFechando = true;
  // The session decides: false keeps the window open.
  const bool fechar = FSessao.Fechar();
  FFechando = false;
  Atualizar();  // a save under another name changes the caption's file
  if (fechar) evento->accept();
  else evento->ignore();
}

// Sees the events of every object in the application, because it is installed on qApp. Returning
// true swallows the key; other events take the normal path.
bool TJanelaBackup::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(evento)->key() == Qt::Key_F1) {
    auto* w = qobject_cast<QWidget*>(objeto);
    // isAncestorOf stops at window borders, so a control in a dialog opened over this window does
    // not match here, even though the dialog is its child; the branch below deals with those.
    if (w && (w == this || isAncestorOf(w))) {
      FSessao.AbrirAjudaPrincipal();
      return true;
    }
    // The schedule and countdown windows opened over this one have pages of their own.
    if (w && w->window() == QApplication::activeModalWidget()) {
      const QString nome = w->window()->objectName();
      // The page is chosen by the dialog's object name, so renaming a dialog cuts it off from its
      // help. For other windows the pointer stays null and the key goes on as usual.
      const char* pagina = nome == QLatin1String("frmAgendamento") ? "agendamento.htm"
                           : nome == QLatin1String("frmHibernar")  ? "hibernar.htm"
                                                                   : nullptr;
      if (pagina) {
        try {
          FSessao.AbrirAjuda(pagina);
        } catch (const std::exception& e) {
          FSessao.Interacao().Erro(e.what());
        }
        return true;
      }
    }
  }
  return QWidget::eventFilter(objeto, evento);
}

// ---- handlers ----------------------------------------------------------------------------------

void TJanelaBackup::ButtonAddClick() {
  if (FEmExecucao) return;
  // The handlers change the record and leave the screen to Atualizar, which here creates the
  // missing frame.
  FSessao.AdicionarBase();
  Atualizar();
}

void TJanelaBackup::ButtonDelClick() {
  if (FEmExecucao) return;
  QWidget* foco = focusWidget();  // the control of this window that has, or last had, the focus
  const auto frames = Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i]->EhCampo(foco)) {
      // When the session does not remove the entry, the frame stays and Atualizar just shows it
      // again.
      if (FSessao.RemoverBase(i)) {
        // The record is already one entry shorter than the stack, so a change signal from a frame
        // would be stored under the wrong index; the flag holds such signals back. Deleting this
        // very frame, rather than letting Atualizar drop the last one, keeps each remaining frame
        // with its own entry.
        FAtualizando = true;
        delete frames[i];
        FAtualizando = false;
      }
      Atualizar();
      // Must leave the loop here: frames still holds the deleted pointer, and the indexes after it
      // have shifted.
      return;
    }
  }
}

void TJanelaBackup::ButtonProcurarDestinoClick() {
  if (FEmExecucao) return;
  FSessao.EscolherPastaDestino();
  Atualizar();
}

void TJanelaBackup::ButtonAgendarClick() {
  if (FEmExecucao) return;
  try {
    // The schedule page of the daily task opens over this window.
    velbrak::AgendarTarefaDiaria(FSessao,
                                 [this](velbrak::TPaginaAgendamento& pagina, nutil::TInteracao& interacao) {
                                   // The session's side calls this when it has a page to edit. The
                                   // answer is true on OK, with the page already holding the new
                                   // values.
                                   return MostrarAgendamento(pagina, interacao, this);
                                 });
  } catch (const std::exception& e) {
    Atualizar();
    FSessao.Interacao().Erro(e.what());
  }
  Atualizar();  // saving first may have changed the job file and the caption
}

void TJanelaBackup::ButtonIniciarSalvoraClick() {
  // The lambda runs on the run's thread, so Iniciar must not touch the controls directly but go
  // through the prompt seam.
  ExecutarProtegido([this] { FSessao.Iniciar(); });
}

// Has no test of FEmExecucao, as it is meant for use during a run. The click gets through because
// ExecutarProtegido keeps the event loop going meanwhile.
void TJanelaBackup::ButtonCancelarSalvoraClick() { velbrak::CancelarExecucao(FSessao); }

void TJanelaBackup::ButtonRestaurarClick() {
  if (FEmExecucao) return;
  // The dialog lists the archives once it is shown, and restores on a thread of its own.
  FEmExecucao = true;
  // With FEmExecucao set, the other handlers that edit or start something return at once and
  // closeEvent puts off a close, just as during a backup.
  TravarEdicao(true);
  TJanelaRestauro dialogo(FSessao, Label7, this);
  // exec() below does not return until the dialog is closed, so the listing is queued beforehand
  // and starts from the dialog's own event loop.
  QTimer::singleShot(0, &dialogo, [&dialogo] { dialogo.Listar(); });
  dialogo.exec();
  FEmExecucao = false;
  TravarEdicao(false);
  ProgressBarSalvora->hide();
}

// Runs corrida on a second thread and returns only when it is over, with the window alive in
// between. An exception is carried across in erro and handled on this thread, where the controls
// may be touched. A call during a run returns without running corrida.
void TJanelaBackup::ExecutarProtegido(const std::function<void()>& corrida) {
  // While the run lasts the button's handler is detached: a click meanwhile does nothing.
  if (FEmExecucao) return;
  FEmExecucao = true;
  TravarEdicao(true);
  // The run works on a thread of its own; this one keeps the window's events going (paints,
  // the status line, "&Cancelar") until it ends. Its boxes and questions come here through
  // the prompt seam.
  std::exception_ptr erro;
  {
    // Both are used by the thread, so they are declared before it and outlive it: the join comes
    // before the end of this block.
    std::atomic<bool> fim{false};
    QEventLoop laco;
    std::thread fio([&] {
      try {
        corrida();
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept here. It
        // needs no lock, being read only after the join.
        erro = std::current_exception();
      }
      // The flag has to be set before the quit is posted. In the other order the loop could end
      // while fim is still false, enter exec() again and wait for a quit already used up.
      fim = true;
      // Queued, so that quit runs on the window's thread. If it is posted before exec() starts, it
      // waits in the queue and ends the loop as soon as it is delivered.
      QMetaObject::invokeMethod(&laco, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!fim) {
      laco.exec();
      // A loop ended by the application's exit: the run's questions are still answered
      // until it is over.
      if (!fim) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Destroying a std::thread that was not joined ends the program; the join also makes what the
    // run wrote visible here.
    fio.join();
  }
  try {
    // Thrown again on the window's thread, so that each kind of ending gets its own treatment
    // below.
    if (erro) std::rethrow_exception(erro);
  } catch (const velbrak::TParadaSilenciosa&) {
    // stopped without a message
  } catch (const velbrak::TExecucaoCancelada& e) {
    // Stopped by the user: a line on the status label, not an error of the tool.
    Atualizar();
    FSessao.Interacao().Status(e.what());
  } catch (const std::exception& e) {
    Atualizar();
    FSessao.Interacao().Erro(e.what());
  }
  // Cleared before the page is taken over further down, since ControleAlterado ignores changes
  // while it is set.
  FEmExecucao = false;
  TravarEdicao(false);
  ProgressBarSalvora->hide();
  // The page the user looked at during the run is the job's.
  if (PageControl1->currentIndex() != FSessao.Job.PaginaEnvio) ControleAlterado(PageControl1);
  // Last, after the shown page went into the record; called earlier, it would turn the tabs back
  // to the page the job had before the run.
  Atualizar();
  // Carries out the close that closeEvent refused during the run. The flag is cleared first, and
  // the queued close then passes through closeEvent again, where the session can still refuse it.
  if (FFecharAoTerminar) {
    FFecharAoTerminar = false;
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

}  // namespace velbrak::janela
