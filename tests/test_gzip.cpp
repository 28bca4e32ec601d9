// Being written: gzip source tests.
