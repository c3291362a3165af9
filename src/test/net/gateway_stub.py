#!/usr/bin/python3
"""A home router for the port-mapping tests, on loopback only: a UPnP IGD (root
description and WANIPConnection SOAP calls over HTTP on 127.0.0.1) and a NAT-PMP
server (UDP port 5351 on a random 127.x.y.z address, so that runs in parallel do
not collide).

Usage: gateway_stub.py SCENARIO. Prints "http N" (the HTTP port) and "natpmp ADDR",
then one line per request: "upnp external", "upnp add EXT INT CLIENT LEASE DESC",
"upnp delete EXT PROTO", "natpmp public", "natpmp map PRIVATE SUGGESTED LIFETIME".

Scenarios: "ok"; "upnp_refuse" (AddPortMapping answers error 718);
"natpmp_otherport" (mappings come back for another private port); "natpmp_shift"
(the public port is the private port plus 1000).
"""
import http.server
import os
import random
import re
import socket
import struct
import sys
import threading

scenario = sys.argv[1]
EXTERNAL_IP = "11.22.33.44"
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
lock = threading.Lock()


def say(line):
    with lock:
        print(line, flush=True)


ROOT_DESC = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>stub</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/common</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>%s</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
""" % SERVICE


def soap(action, body):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>' % (action, SERVICE, body, action))


SOAP_FAULT = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
              '<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
              '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>718</errorCode>'
              '<errorDescription>ConflictInMappingEntry</errorDescription></UPnPError></detail></s:Fault>'
              '</s:Body></s:Envelope>')


def arg(body, name):
    m = re.search(r"<%s>(.*?)</%s>" % (name, name), body, re.S)
    return m.group(1) if m else ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, text):
        data = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", 'text/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.reply(200, ROOT_DESC)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        if action == "GetExternalIPAddress":
            say("upnp external")
            self.reply(200, soap(action, "<NewExternalIPAddress>%s</NewExternalIPAddress>" % EXTERNAL_IP))
        elif action == "AddPortMapping":
            say("upnp add %s %s %s %s %s" % (arg(body, "NewExternalPort"), arg(body, "NewInternalPort"),
                                            arg(body, "NewInternalClient"), arg(body, "NewLeaseDuration"),
                                            arg(body, "NewPortMappingDescription")))
            if scenario == "upnp_refuse":
                self.reply(500, SOAP_FAULT)
            else:
                self.reply(200, soap(action, ""))
        elif action == "DeletePortMapping":
            say("upnp delete %s %s" % (arg(body, "NewExternalPort"), arg(body, "NewProtocol")))
            self.reply(200, soap(action, ""))
        else:
            self.reply(500, SOAP_FAULT)


def natpmp(sock):
    epoch = 0
    while True:
        data, peer = sock.recvfrom(64)
        epoch += 1
        if len(data) >= 2 and data[1] == 0:
            say("natpmp public")
            sock.sendto(struct.pack(">BBHI4s", 0, 128, 0, epoch, socket.inet_aton(EXTERNAL_IP)), peer)
        elif len(data) >= 12 and data[1] in (1, 2):
            private, suggested, lifetime = struct.unpack(">HHI", data[4:12])
            say("natpmp map %d %d %d" % (private, suggested, lifetime))
            public = private + 1000 if scenario == "natpmp_shift" else suggested
            if scenario == "natpmp_otherport":
                private += 1
            sock.sendto(struct.pack(">BBHIHHI", 0, 128 + data[1], 0, epoch, private, public, lifetime), peer)


udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
while True:
    address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(1, 254), random.randint(1, 254))
    try:
        udp.bind((address, 5351))
        break
    except OSError:
        continue
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
say("http %d" % server.server_address[1])
say("natpmp " + address)
threading.Thread(target=natpmp, args=(udp,), daemon=True).start()
server.serve_forever()
