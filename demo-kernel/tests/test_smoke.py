import unittest
class Smoke(unittest.TestCase):
    def test_runs(self):
        self.assertTrue(True)
