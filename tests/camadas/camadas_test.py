#!/usr/bin/env python3
"""Runs camadas.py on small trees that each hold one include, and checks its verdict: the
operating system's headers are refused above the platform layer and accepted where they may
be, and a known fault does not fail the check."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'camadas.py')

RULES = """camada common/platform 0
camada zip 0
camada common 1
camada backup 2
qt-desde 3
sistema filesystem unistd.h sys/*.h
sistema-em common/platform zip tests
"""

# (file, the line it holds, the fault expected in the output or None, known faults)
CASES = [
    ('backup/Passo.cpp', '#include <unistd.h>', 'sistema backup/Passo.cpp <unistd.h>', ''),
    ('backup/Passo.cpp', '#include <sys/stat.h>', 'sistema backup/Passo.cpp <sys/stat.h>', ''),
    ('common/Texto.h', '#include <filesystem>', 'sistema common/Texto.h <filesystem>', ''),
    ('common/platform/posix/a.cpp', '#include <unistd.h>', None, ''),
    ('zip/Volumes.cpp', '#include <filesystem>', None, ''),
    ('tests/t.cpp', '#include <sys/stat.h>', None, ''),
    ('backup/Passo.cpp', '#include <string>', None, ''),
    ('backup/Passo.cpp', '#include <stdio.h>', None, ''),
    # A known fault is reported as known and does not fail the check.
    ('backup/Passo.cpp', '#include <unistd.h>', None, 'sistema backup/Passo.cpp <unistd.h>\n'),
]


def run_case(arquivo, linha, conhecidas):
    with tempfile.TemporaryDirectory() as raiz:
        caminho = os.path.join(raiz, arquivo)
        os.makedirs(os.path.dirname(caminho), exist_ok=True)
        with open(caminho, 'w') as f:
            f.write(linha + '\n')
        with open(os.path.join(raiz, 'CMakeLists.txt'), 'w') as f:
            f.write('# fixture\n')
        alvos = os.path.join(raiz, 'alvos.tsv')
        with open(alvos, 'w') as f:
            f.write(f'pasta\t{raiz}\n')
            f.write(f'alvo\ttudo\tSTATIC_LIBRARY\t{raiz}\n')
            f.write(f'fonte\ttudo\t{caminho}\n')
            f.write(f'inclui\ttudo\t{raiz}\n')
        regras = os.path.join(raiz, 'regras.txt')
        with open(regras, 'w') as f:
            f.write(RULES)
        lista = os.path.join(raiz, 'conhecidas.txt')
        with open(lista, 'w') as f:
            f.write(conhecidas)
        p = subprocess.run([sys.executable, CHECK, raiz, alvos, regras, lista],
                           capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


def main():
    falhas = 0
    for arquivo, linha, esperada, conhecidas in CASES:
        codigo, saida = run_case(arquivo, linha, conhecidas)
        novas = [l for l in saida.splitlines() if l.startswith('camadas: sistema ')]
        if esperada:
            ok = codigo == 1 and any(l.startswith(f'camadas: {esperada} ') for l in novas)
        else:
            ok = codigo == 0 and not novas
        if not ok:
            falhas += 1
            print(f'FAIL {arquivo} "{linha}" known={conhecidas.strip()!r}: '
                  f'expected {esperada or "no fault"}, exit {codigo}\n{saida}')
    if falhas:
        print(f'{falhas} cases failed')
        return 1
    print('every case gave the expected verdict')
    return 0


if __name__ == '__main__':
    sys.exit(main())
