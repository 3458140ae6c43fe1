#!/usr/bin/env bash
# Creates a Firebird database of order rows with the embedded engine, the input of the
# benchmarks. Usage: bench/comum/gerar-base.sh FDB ROWS
# Each row of PEDIDO looks like a business application's order: an integer key, a client name
# and a product description (text that repeats as real names do), a value (NUMERIC(15,2)) and a
# quantity, a timestamp spread over ten years, a status letter, a random UUID as text (what
# compresses least, as real keys and hashes do), and on every tenth row a text blob (a note).
set -euo pipefail
preencher() {
  cat <<EOF
SET SQL DIALECT 3;
CREATE DATABASE '$1' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;
CREATE TABLE PEDIDO (ID INTEGER NOT NULL PRIMARY KEY, CLIENTE VARCHAR(60), DESCRICAO VARCHAR(200),
  VALOR NUMERIC(15,2), QTD INTEGER, DATA TIMESTAMP, STATUS CHAR(1), CODIGO VARCHAR(40),
  OBS BLOB SUB_TYPE TEXT);
COMMIT;
SET TERM ^ ;
EOF
  local step=500000 from=0
  while [ "$from" -lt "$2" ]; do
    local to=$((from + step < $2 ? from + step : $2))
    cat <<EOF
EXECUTE BLOCK AS
DECLARE I INTEGER = $from;
BEGIN
  WHILE (I < $to) DO BEGIN
    INSERT INTO PEDIDO VALUES (:I, 'Cliente ' || MOD(:I * 7919, 50000) || ' Ltda',
      'Produto ' || MOD(:I * 31, 9973) || ' lote ' || (:I / 100) ||
        IIF(MOD(:I, 3) = 0, ' entrega urgente', ' retirada no balcao'),
      MOD(:I * 13, 100000) / 100.0, MOD(:I, 50) + 1,
      DATEADD(MOD(:I, 3650) DAY TO TIMESTAMP '2015-01-01 08:00:00') + MOD(:I * 17, 86400) / 86400.0,
      IIF(MOD(:I, 7) = 0, 'C', 'A'), UUID_TO_CHAR(GEN_UUID()),
      IIF(MOD(:I, 10) = 0, 'Pedido ' || :I || ' conferido por ' || MOD(:I, 97) ||
        '; observacao do cliente: entregar apos as ' || MOD(:I, 24) || 'h', NULL));
    I = I + 1;
  END
END^
COMMIT^
EOF
    from=$to
  done
  echo "SET TERM ; ^"
}
preencher "$1" "$2" | isql-fb -q
