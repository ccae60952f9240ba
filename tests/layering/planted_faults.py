#!/usr/bin/env python3
# The layering check fails a fault planted in a copy of the sources, one
# row per rule, and names the file; the sources as they are pass.
import os
import shutil
import subprocess
import sys
import tempfile

check = sys.argv[1]
sources = sys.argv[2]
directories = ['account', 'bank', 'door', 'rip', 'platform', 'convert']

# (what, file, line added at its end, the fault's start as printed)
plants = [
    ('an end in the account library', 'account/account_file.cpp',
     'void plantedEnd() { runtimeError(5); }', 'end: account/account_file.cpp'),
    ('an end in a bank file below the top', 'bank/hand_back.cpp',
     'void plantedEnd() { endProgram(0); }', 'end: bank/hand_back.cpp'),
    ('an exit in the converter', 'convert/converter.cpp',
     'void plantedEnd() { std::exit(1); }', 'end: convert/converter.cpp'),
    ('a record read in the bank', 'bank/caller_account.cpp',
     'int plantedRead() { return doorSession.userNumber; }', 'record: bank/caller_account.cpp'),
    ('a record read in the account library', 'account/account_log.cpp',
     'bool plantedRead() { return doorOptions.checkSetUp; }', 'record: account/account_log.cpp'),
]
# Said in a comment, an end is no fault.
harmless = ('bank/main_menu.cpp', '// runtimeError(5) and doorSession are only named here')


def run(root):
    return subprocess.run([sys.executable, check, '--root', root] + directories, capture_output=True, text=True)


failures = 0
with tempfile.TemporaryDirectory() as scratch:
    for directory in directories:
        shutil.copytree(os.path.join(sources, directory), os.path.join(scratch, directory))
    clean = run(scratch)
    if clean.returncode != 0:
        print('the sources as they are fail:\n' + clean.stdout)
        failures += 1
    for what, name, line, expected in plants + [(None, harmless[0], harmless[1], None)]:
        path = os.path.join(scratch, name)
        with open(path, encoding='utf-8') as f:
            original = f.read()
        with open(path, 'w', encoding='utf-8') as f:
            f.write(original + '\n' + line + '\n')
        result = run(scratch)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(original)
        if expected is None:
            if result.returncode != 0:
                print('a comment was taken for a fault:\n' + result.stdout)
                failures += 1
        elif result.returncode == 0 or expected not in result.stdout:
            print('%s was not found (exit %d):\n%s' % (what, result.returncode, result.stdout))
            failures += 1
sys.exit(1 if failures else 0)
