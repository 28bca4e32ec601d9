// Being written: VGM tests.
