"""The gateway's HTTP rules: pairing, tokens, CORS and malformed requests."""

import json
import threading
import unittest

from tidewright.gateway import DEFAULT_ORIGIN, PAIRING_LOCK_S

from .support import CODE, PAGE_ORIGIN, EventReader, Gateway


class GatewayCase(unittest.TestCase):
    def setUp(self):
        self.gw = Gateway()
        self.addCleanup(self.gw.close)


class PairingTest(GatewayCase):
    def test_the_right_code_gives_a_token_and_the_gateway_port(self):
        status, answer = self.gw.pair()
        self.assertEqual(status, 200)
        self.assertEqual(answer["port"], self.gw.port)
        self.assertGreaterEqual(len(answer["token"]), 32)
        self.assertIn("pair ok code=%s" % CODE, self.gw.log())
        self.assertNotIn(answer["token"], self.gw.log())

    def test_the_code_may_be_traded_again_and_each_trade_gives_a_new_working_token(self):
        tokens = [self.gw.pair()[1]["token"] for _ in range(3)]
        self.assertEqual(len(set(tokens)), 3)
        for token in tokens:
            status, _, _ = self.gw.request("POST", "/rpc", {"jsonrpc": "2.0", "id": 1, "method": "config/get"},
                                           {"Authorization": "Bearer " + token})
            self.assertEqual(status, 200)

    def test_wrong_codes_are_refused_with_403(self):
        for code in ["000000", "48291", "4829130", "", " 482913"]:
            with self.subTest(code=code):
                self.assertEqual(self.gw.pair(code)[0], 403)
                self.gw.clock.now += PAIRING_LOCK_S + 1  # keep the lock out of this test
        self.assertIn("pair failed: wrong code", self.gw.log())

    def test_five_wrong_codes_in_a_row_lock_pairing_for_30_seconds(self):
        for _ in range(4):
            self.assertEqual(self.gw.pair("111111")[0], 403)
        self.assertEqual(self.gw.pair("111111")[0], 403)
        status, headers, _ = self.gw.request("POST", "/pair", {"code": CODE})
        self.assertEqual(status, 429, "even the right code waits while locked")
        self.assertEqual(headers.get("retry-after"), str(PAIRING_LOCK_S))
        self.gw.clock.now += PAIRING_LOCK_S - 1
        self.assertEqual(self.gw.pair()[0], 429)
        self.gw.clock.now += 2
        self.assertEqual(self.gw.pair()[0], 200)
        self.assertIn("pair locked", self.gw.log())

    def test_a_right_code_resets_the_count_of_wrong_ones(self):
        for _ in range(4):
            self.gw.pair("111111")
        self.assertEqual(self.gw.pair()[0], 200)
        for _ in range(4):
            self.assertEqual(self.gw.pair("111111")[0], 403)
        self.assertEqual(self.gw.pair()[0], 200)

    def test_a_malformed_pairing_body_is_a_bad_request(self):
        for body in ["not json", "[]", '{"code": 482913}', "{}"]:
            with self.subTest(body=body):
                status, _, _ = self.gw.request("POST", "/pair", body)
                self.assertEqual(status, 400)


class TokenTest(GatewayCase):
    def rpc_status(self, headers):
        status, _, _ = self.gw.request("POST", "/rpc", {"jsonrpc": "2.0", "id": 1, "method": "config/get"}, headers)
        return status

    def test_rpc_and_events_answer_401_without_a_valid_token(self):
        token = self.gw.token
        cases = {
            "no header": {},
            "wrong token": {"Authorization": "Bearer nope"},
            "token with a character changed": {"Authorization": "Bearer " + token[:-1] + ("A" if token[-1] != "A" else "B")},
            "not a bearer": {"Authorization": "Basic " + token},
            "empty bearer": {"Authorization": "Bearer "},
        }
        for name, headers in cases.items():
            with self.subTest(name):
                self.assertEqual(self.rpc_status(headers), 401)
                status, _, _ = self.gw.request("GET", "/events", headers=headers)
                self.assertEqual(status, 401)
        self.assertEqual(self.rpc_status({"Authorization": "Bearer " + token}), 200)

    def test_a_token_stays_valid_for_the_kernels_life(self):
        headers = {"Authorization": "Bearer " + self.gw.token}
        for _ in range(3):
            self.gw.clock.now += 30 * 24 * 3600
            self.assertEqual(self.rpc_status(headers), 200)
            stream = EventReader(self.gw)
            self.addCleanup(stream.close)
            self.assertEqual(stream.response.status, 200)

    def test_a_token_given_a_lifetime_is_refused_once_it_has_passed(self):
        self.gw.server.pairing.token_ttl_s = 5
        headers = {"Authorization": "Bearer " + self.gw.pair()[1]["token"]}
        self.gw.clock.now += 4
        self.assertEqual(self.rpc_status(headers), 200)
        self.gw.clock.now += 2
        self.assertEqual(self.rpc_status(headers), 401)
        status, _, _ = self.gw.request("GET", "/events", headers=headers)
        self.assertEqual(status, 401)
        fresh = {"Authorization": "Bearer " + self.gw.pair()[1]["token"]}
        self.assertEqual(self.rpc_status(fresh), 200, "pairing again gives a working token")

    def test_the_test_switch_revokes_every_token_only_when_enabled(self):
        headers = {"Authorization": "Bearer " + self.gw.token}
        status, _, _ = self.gw.request("POST", "/test/revoke-tokens", body={})
        self.assertEqual(status, 404)
        self.assertEqual(self.rpc_status(headers), 200)
        self.gw.server.test_switches = True
        status, _, _ = self.gw.request("POST", "/test/revoke-tokens", body={})
        self.assertEqual(status, 401, "the switch needs a paired client's token")
        self.assertEqual(self.rpc_status(headers), 200)
        status, _, _ = self.gw.request("POST", "/test/revoke-tokens", body={}, headers=headers)
        self.assertEqual(status, 200)
        self.assertEqual(self.rpc_status(headers), 401)
        fresh = {"Authorization": "Bearer " + self.gw.pair()[1]["token"]}
        self.assertEqual(self.rpc_status(fresh), 200)


class BurstTest(GatewayCase):
    def test_two_hundred_concurrent_calls_are_all_answered(self):
        token = self.gw.token
        start = threading.Barrier(200)
        answers = [None] * 200

        def call(i):
            try:
                start.wait()
                status, _, body = self.gw.request(
                    "POST", "/rpc", {"jsonrpc": "2.0", "id": i, "method": "app/health"},
                    {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
                answers[i] = (status, json.loads(body).get("id"))
            except OSError as exc:
                answers[i] = exc

        threads = [threading.Thread(target=call, args=(i,)) for i in range(200)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(answers, [(200, i) for i in range(200)])


class CorsTest(GatewayCase):
    def cors(self, headers):
        return {k: v for k, v in headers.items() if k.startswith("access-control-")}

    def test_allowed_origins_get_cors_headers_on_every_answer(self):
        token = self.gw.token
        for origin in [DEFAULT_ORIGIN, PAGE_ORIGIN]:
            answers = {
                "preflight": self.gw.request("OPTIONS", "/rpc", headers={
                    "Origin": origin, "Access-Control-Request-Method": "POST",
                    "Access-Control-Request-Headers": "content-type,authorization"}),
                "pair": self.gw.request("POST", "/pair", {"code": CODE}, {"Origin": origin}),
                "401 on rpc": self.gw.request("POST", "/rpc", "{}", {"Origin": origin}),
                "401 on events": self.gw.request("GET", "/events", headers={"Origin": origin}),
                "rpc": self.gw.request("POST", "/rpc", {"jsonrpc": "2.0", "id": 1, "method": "config/get"},
                                       {"Origin": origin, "Authorization": "Bearer " + token}),
                "wrong code": self.gw.request("POST", "/pair", {"code": "000000"}, {"Origin": origin}),
            }
            for name, (status, headers, _) in answers.items():
                with self.subTest(origin=origin, answer=name):
                    cors = self.cors(headers)
                    self.assertEqual(cors.get("access-control-allow-origin"), origin)
                    self.assertIn("POST", cors.get("access-control-allow-methods", ""))
                    self.assertIn("GET", cors.get("access-control-allow-methods", ""))
                    self.assertIn("authorization", cors.get("access-control-allow-headers", "").lower())
                    self.assertIn("content-type", cors.get("access-control-allow-headers", "").lower())
            self.assertEqual(answers["preflight"][0], 204)

    def test_other_origins_get_no_cors_headers_and_are_refused(self):
        token = self.gw.token
        for origin in ["http://evil.example", "http://127.0.0.1:9999", "twapp://localhost.evil", "null"]:
            with self.subTest(origin=origin):
                for method, path, body, headers in [
                    ("OPTIONS", "/rpc", None, {"Access-Control-Request-Method": "POST"}),
                    ("POST", "/pair", {"code": CODE}, {}),
                    ("POST", "/rpc", {"jsonrpc": "2.0", "id": 1, "method": "config/get"},
                     {"Authorization": "Bearer " + token}),
                    ("GET", "/events", None, {"Authorization": "Bearer " + token}),
                ]:
                    status, got, _ = self.gw.request(method, path, body, dict(headers, Origin=origin))
                    self.assertEqual(self.cors(got), {}, (method, path))
                    self.assertEqual(status, 403, (method, path))

    def test_requests_without_an_origin_are_served_without_cors_headers(self):
        status, headers, _ = self.gw.request("POST", "/pair", {"code": CODE})
        self.assertEqual(status, 200)
        self.assertEqual(self.cors(headers), {})


class MalformedRequestTest(GatewayCase):
    def test_bad_bodies_answer_the_json_rpc_error_codes(self):
        cases = [
            ("not JSON", "{nope", -32700),
            ("not UTF-8", b"\xff\xfe{", -32700),
            ("empty body", b"", -32700),
            ("a batch", [{"jsonrpc": "2.0", "id": 1, "method": "config/get"}], -32600),
            ("a bare string", '"config/get"', -32600),
            ("no jsonrpc", {"id": 1, "method": "config/get"}, -32600),
            ("jsonrpc 1.0", {"jsonrpc": "1.0", "id": 1, "method": "config/get"}, -32600),
            ("no method", {"jsonrpc": "2.0", "id": 1}, -32600),
            ("method not text", {"jsonrpc": "2.0", "id": 1, "method": 7}, -32600),
            ("params a string", {"jsonrpc": "2.0", "id": 1, "method": "config/get", "params": "x"}, -32600),
            ("params a list", {"jsonrpc": "2.0", "id": 1, "method": "config/get", "params": []}, -32602),
            ("id an object", {"jsonrpc": "2.0", "id": {}, "method": "config/get"}, -32600),
            ("unknown method", {"jsonrpc": "2.0", "id": 1, "method": "session/explode"}, -32601),
        ]
        for name, body, code in cases:
            with self.subTest(name):
                answer = self.gw.rpc_raw(body)
                self.assertEqual(answer["error"]["code"], code)
                self.assertTrue(answer["error"]["message"])
                self.assertNotIn("result", answer)
        self.assertIn("rpc session/explode error -32601", self.gw.log())

    def test_the_answer_echoes_the_request_id(self):
        for req_id in [7, "abc"]:
            answer = self.gw.rpc_raw({"jsonrpc": "2.0", "id": req_id, "method": "config/get", "params": {}})
            self.assertEqual(answer["id"], req_id)
            self.assertIn("config", answer["result"])

    def test_a_body_over_one_mebibyte_is_refused_with_413(self):
        big = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "memory/put",
                          "params": {"type": "semantic", "content": "x" * (1024 * 1024)}})
        for path in ["/rpc", "/pair"]:
            with self.subTest(path=path):
                status, _, _ = self.gw.request("POST", path, big, self.gw.auth())
                self.assertEqual(status, 413)
        # Just under the limit is still served.
        fits = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "memory/put",
                           "params": {"type": "semantic", "content": "x" * (1024 * 1024 - 200)}})
        status, _, _ = self.gw.request("POST", "/rpc", fits, self.gw.auth())
        self.assertEqual(status, 200)

    def test_unknown_paths_answer_404(self):
        for method, path in [("GET", "/"), ("POST", "/events"), ("GET", "/rpc"), ("POST", "/rpc/x")]:
            with self.subTest(method=method, path=path):
                status, _, _ = self.gw.request(method, path, "{}" if method == "POST" else None, self.gw.auth())
                self.assertEqual(status, 404)


if __name__ == "__main__":
    unittest.main()
