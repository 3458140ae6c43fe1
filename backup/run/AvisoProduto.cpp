#include "backup/run/AvisoProduto.h"

#include <ctime>

#include "common/firebird/FbCliente.h"
#include "common/platform/plataforma.h"

namespace velbrak {

void TAvisoProduto::Gravar(const nutil::TParametrosConexao& conexao, const std::string& titulo,
                           const std::string& mensagem) {
  nutil::TFbConexao ligacao(conexao);
  nutil::TFbTransacao tr(ligacao);
  auto linhas = tr.Consultar("select max(NUMEROKRDAVISO) from KRDAVISO where TIPOKRDAVISO = 'I'");
  int64_t n = 0;
  if (!linhas.empty() && !linhas[0].empty()) {
    if (auto v = std::get_if<int64_t>(&linhas[0][0])) n = *v;
    else if (auto d = std::get_if<double>(&linhas[0][0])) n = static_cast<int64_t>(*d);
  }
  const int64_t numero = n + 1;
  const std::tm lt = plataforma::HoraLocal(plataforma::SegundosAgora()).value_or(std::tm{});
  tr.Executar(
      "insert into KRDAVISO(TIPOKRDAVISO,NUMEROKRDAVISO,DATAHORA,ASSUNTO,TEXTOAVISO,CODIGOUSUARIO,"
      "NUMEROATENDIMENTO) values('I',?,?,?,?,0,null)",
      {numero, nutil::FbDataDeTm(lt), titulo, mensagem});
  // The parameters are typed in the statement: the engine cannot infer types in a select list.
  // The recipients' date is the zero of the date-time scale the product uses: 30 December 1899.
  tr.Executar(
      "insert into KRDAVISODESTIN select 'I', cast(? as integer) , CODIGOUSUARIO, cast(? as timestamp)  from "
      "usuariogrupousu U  join "
      "grupousuario G  on G.CODIGOGRUPOUSUARIO = U.CODIGOGRUPOUSUARIO  where G.DESCRGRUPOUSUARIO = "
      "'Administrador' ",
      {numero, nutil::TFbData{1899, 12, 30, 0, 0, 0, 0}});
  tr.Confirmar();
}

}  // namespace velbrak
