# disassembler tests
