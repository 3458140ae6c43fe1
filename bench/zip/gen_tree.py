#!/usr/bin/env python3
"""Writes a deterministic tree of source-like text files (and a few binary resources).

usage: gen_tree.py FOLDER [COUNT]
       gen_tree.py --documents FOLDER [COUNT]   small documents (about 1 KiB each) in 200 folders
"""
import os
import random
import sys

KEYWORDS = ["procedure", "function", "begin", "end;", "if", "then", "else", "var", "const",
            "for", "to", "do", "while", "repeat", "until", "try", "except", "finally",
            "result :=", "inherited", "class", "property", "read", "write", "nil", "not"]
NAMES = ["Cliente", "Pedido", "Estoque", "Valor", "Total", "Nota", "Fiscal", "Produto",
         "Desconto", "Parcela", "Vencimento", "Empresa", "Usuario", "Config", "Backup",
         "Arquivo", "Lista", "Item", "Codigo", "Descricao", "Saldo", "Conta", "Data"]
WORDS = ["calcula", "o", "valor", "do", "pedido", "quando", "cliente", "tem", "desconto",
         "verifica", "se", "a", "nota", "foi", "emitida", "para", "estoque", "atualiza"]


def ident(r):
    return "".join(r.choice(NAMES) for _ in range(r.randint(1, 3)))


def line(r, depth):
    pad = "  " * depth
    k = r.random()
    if k < 0.15:
        return pad + "// " + " ".join(r.choice(WORDS) for _ in range(r.randint(3, 10)))
    if k < 0.45:
        return pad + "%s := %s(%s, %d);" % (ident(r), ident(r), ident(r), r.randint(0, 9999))
    if k < 0.6:
        return pad + "if %s > %s then" % (ident(r), r.choice([ident(r), str(r.randint(0, 500))]))
    if k < 0.7:
        return pad + "F%s.%s := '%s';" % (ident(r), ident(r), " ".join(r.choice(WORDS) for _ in range(3)))
    return pad + " ".join(r.choice(KEYWORDS + NAMES) for _ in range(r.randint(2, 8)))


def source(r, size):
    out, n, depth = [], 0, 1
    while n < size:
        if r.random() < 0.05:
            s = "%s %s.%s(%s: %s);" % (r.choice(["procedure", "function"]), "T" + ident(r),
                                       ident(r), "A" + ident(r), r.choice(["Integer", "string", "Double"]))
            depth = 1
        else:
            depth = max(1, min(5, depth + r.choice([-1, 0, 0, 1])))
            s = line(r, depth)
        out.append(s)
        n += len(s) + 2
    return ("\r\n".join(out) + "\r\n").encode("utf-8")[:size]


def documents(root, count):
    # A documents folder: many small texts. The lines come from a pool made once, so that even
    # 100,000 files are written in seconds; each file draws its own mix of them.
    r = random.Random(4099)
    pool = [line(r, r.randint(1, 4)) + "\r\n" for _ in range(20000)]
    folders = [os.path.join(root, "d%02d" % (i // 20), "s%02d" % (i % 20)) for i in range(200)]
    for f in folders:
        os.makedirs(f, exist_ok=True)
    for i in range(count):
        size = r.randint(150, 1990)
        out, n = [], 0
        while n < size:
            s = r.choice(pool)
            out.append(s)
            n += len(s)
        data = "".join(out).encode("utf-8")[:size]
        with open(os.path.join(folders[i % 200], "doc%06d.txt" % i), "wb") as fh:
            fh.write(data)


def main():
    if sys.argv[1] == "--documents":
        documents(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 100000)
        return
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    r = random.Random(20211)
    folders = ["fontes", "fontes/cadastros", "fontes/fiscal", "fontes/relatorios", "recursos",
               "docs", "fontes/util", "fontes/rede", "scripts/sql"]
    for i in range(count):
        folder = os.path.join(root, r.choice(folders), "m%02d" % r.randint(0, 20))
        os.makedirs(folder, exist_ok=True)
        size = int(2 ** r.uniform(8, 16))  # 256 B .. 64 KiB, log-uniform
        if r.random() < 0.03:
            name, data = "res%04d.res" % i, bytes(r.getrandbits(8) if j % 3 else 0 for j in range(size))
        else:
            name = "u%s%04d.%s" % (ident(r), i, r.choice(["pas", "pas", "dfm", "sql", "txt", "inc"]))
            data = source(r, size)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
