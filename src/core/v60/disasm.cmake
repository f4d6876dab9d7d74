# disassembler library: filled in with its sources
