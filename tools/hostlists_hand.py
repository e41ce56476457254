"""Host lists that name one company's or one network's own hosts, written from public
knowledge of those hosts. The pool-drawn lists are composed in gen_hostlists.py."""

# Software-update catalogue: its one host.
SOFTWARE_UPDATE = ["swscan.apple.com"]

# iTunes Store, block order: two service hosts, the purchase host, the main host.
# The first three lie under the fourth and sort ahead of it.
ITUNES_STORE = ["ax.itunes.apple.com", "init.itunes.apple.com", "buy.itunes.apple.com", "itunes.apple.com"]
ITUNES_UNBLOCK_ORDER = [3, 1, 2, 4]

# Penny-auction sites: eleven web-server hosts and three bare domains, all real sites (no
# real load-balancer name of one of them is known, and an invented one would block nothing).
PENNY_AUCTIONS = [
    "www.swoopo.com", "www.quibids.com", "www.dealdash.com", "www.beezid.com",
    "www.bidcactus.com", "www.bidrivals.com", "www.madbid.com", "www.oohbid.com",
    "quibids.com", "dealdash.com", "www.happybidday.com", "swoopo.com",
    "www.bidstick.com", "www.zeekler.com",
]
PENNY_UNBLOCK_ORDER = [1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 9, 12, 13, 14]

# Google, in runs by kind (positions in the comments count from 1).
_COUNTRY_38 = ["ae", "ar", "at", "au", "be", "bg", "br", "ca", "ch", "cl", "cn", "co", "cz", "de",
               "dk", "es", "fi", "fr", "gr", "hk", "hu", "id", "in", "jp", "kr", "it", "mx", "my",
               "nl", "no", "nz", "ph", "pl", "pt", "ro", "ru", "se", "si"]
_COUNTRY_LATE = ["th", "tr", "uk"]
GOOGLE = (
    ["google.com", "www.google.com", "google.ca", "www.google.ca",                     # 1-8
     "google.co.uk", "www.google.co.uk", "google.ie", "www.google.ie"]
    + ["ajax.googleapis.com", "www.googleapis.com"]                                     # 9-10
    + ["youtube.com", "www.youtube.com"] + [f"i{i}.ytimg.com" for i in range(6)]        # 11-18
    + ["googleads.g.doubleclick.net", "pubads.g.doubleclick.net"]                       # 19-20
    + ["www.youtube-nocookie.com", "youtube-nocookie.com",                              # 21-25
       "googlevideo.com", "www.googlevideo.com", "s.ytimg.com"]
    + ["accounts.google.com", "mail.google.com", "gmail.com", "www.gmail.com",          # 26-38
       "sites.google.com", "code.google.com", "maps.google.com", "groups.google.com",
       "docs.google.com", "plusone.google.com", "news.google.com", "plus.google.com",
       "www.goo.gl"]
    + ["youtu.be"]                                                                      # 39
    + ["pagead2.googlesyndication.com"]                                                 # 40
    + ["video-stats.l.google.com"]                                                      # 41
    + ["www1.googleadservices.com", "pagead.googleadservices.com",                      # 42-45
       "partner.googleadservices.com", "www.googleadservices.com"]
    + ["apps5.oingo.com", "www.appliedsemantics.com", "service.urchin.com"]             # 46-48
    + ["googlesyndication.com", "ads.googlesyndication.com",                            # 49-52
       "www.googlesyndication.com", "adwords.google.com"]
    + ["googleanalytics.com", "ssl.googleanalytics.com", "www.googleanalytics.com",     # 53-61
       "google-analytics.com", "ssl.google-analytics.com", "www.google-analytics.com",
       "www.googletagservices.com", "ssl.googletagservices.com", "googletagservices.com"]
    + ["gstatic.com", "www.gstatic.com"]                                                # 62-63
    + ["doubleclick.com", "ln.doubleclick.net", "doubleclick.net",                      # 64-71
       "ad.doubleclick.net", "ad-emea.doubleclick.net", "ad-apac.doubleclick.net",
       "ad.ie.doubleclick.net", "static.doubleclick.net"]
    + ["ssl.gstatic.com"]                                                               # 72
    + ["clients.google.com"] + [f"clients{i}.google.com" for i in [1, 2, 3, 4, 5, 6, 7, 8, 9, 0]]  # 73-83
    + ["assets.vevo.com", "ads.adap.tv", "cdn.adap.tv"]                                 # 84-86
    + ["yt3.googleusercontent.com", "html5shim.googlecode.com"]                         # 87-88
    + ["api.mongolab.com", "ajax.aspnetcdn.com"]                                        # 89-90
    + ["buttons.googlesyndication.com", "pagead.googlesyndication.com"]                 # 91-92
    + ["googleusercontent.com"] + [f"lh{i}.googleusercontent.com" for i in range(10)]   # 93-114
    + ["themes.googleusercontent.com"] + [f"ci{i}.googleusercontent.com" for i in range(10)]
    + ["chrome.google.com"]                                                             # 115
    + ["fonts.googleapis.com"]                                                          # 116
    + ["checkout.google.com"]                                                           # 117
    + [f"lh{i}.ggpht.com" for i in range(1, 7)]                                         # 118-131
    + [f"images{i}.googleusercontent.com" for i in range(1, 8)] + ["chart.googleapis.com"]
    + ["pixel.everesttech.net"]                                                         # 132
    + ["analytics-api-samples.googlecode.com"]                                          # 133
    + ["securepubads.g.doubleclick.net", "pagead.l.doubleclick.net",                    # 134-136
       "partnerad.l.doubleclick.net"]
    + ["112.2o7.net", "ad.atdmt.com", "clk.atdmt.com", "img.atdmt.com"]                 # 137-140
    + ["clickserve.dartsearch.net", "clickserve.eu.dartsearch.net",                     # 141-143
       "clickserve.uk.dartsearch.net"]
    + ["ad2.doubleclick.net"]                                                           # 144
    + [f"ad.{c}.doubleclick.net" for c in _COUNTRY_38] + ["ad.partner.doubleclick.net"]  # 145-183
    + ["ad1.doubleclick.net", "ad3.doubleclick.net", "ad4.doubleclick.net",             # 184-202
       "ad5.doubleclick.net", "ad6.doubleclick.net", "click.doubleclick.net",
       "cm.g.doubleclick.net", "creative.doubleclick.net", "dart.doubleclick.net",
       "feedads.g.doubleclick.net", "fls.doubleclick.net", "m.doubleclick.net",
       "m1.2mdn.doubleclick.net", "n4061ad.doubleclick.net", "paypal.doubleclick.net",
       "pub.doubleclick.net", "s.doubleclick.net", "stats.g.doubleclick.net",
       "survey.g.doubleclick.net"]
    + ["doubleclick.akadns.net", "doubleclick.co.jp"]                                   # 203-204
    + ["www.doubleclick.net", "www3.doubleclick.net", "www.doubleclick.com",            # 205-209
       "www2.doubleclick.com", "www3.doubleclick.com"]
    + ["pagead2.googleadservices.com", "ad.th.doubleclick.net",                         # 210-223
       "ad.tr.doubleclick.net", "ad.uk.doubleclick.net", "googleads4.g.doubleclick.net",
       "clickserve.us2.dartsearch.net", "ad7.doubleclick.net", "ad8.doubleclick.net",
       "ad9.doubleclick.net", "n4403ad.doubleclick.net", "n339.doubleclick.net",
       "x.doubleclick.net", "video.doubleclick.net", "ad10.doubleclick.net"]
    + ["statse.webtrendslive.com", "www.linksynergy.com", "doubleclick.ign.com",        # 224-230
       "www.webhostingtalk.com", "ads.nytimes.com", "360yield.com", "ads.bbc.co.uk"]
    + ["tpc.googlesyndication.com"]                                                     # 231
)

# The social network whose main host opens the social-media list.
_LOCALES = ["af-za", "ar-ar", "az-az", "be-by", "bg-bg", "bn-in", "bs-ba", "ca-es", "cs-cz",
            "cy-gb", "da-dk", "de-de", "el-gr", "en-gb", "en-us", "eo-eo", "es-es", "es-la",
            "et-ee", "eu-es", "fa-ir", "fi-fi", "fo-fo", "fr-ca", "fr-fr", "fy-nl", "ga-ie",
            "gl-es", "he-il", "hi-in", "hr-hr", "hu-hu", "hy-am", "id-id", "is-is", "it-it",
            "ja-jp", "ka-ge", "km-kh", "ko-kr", "ku-tr", "la-va", "lt-lt", "lv-lv", "mk-mk",
            "ml-in", "ms-my", "nb-no", "ne-np", "nl-nl", "pl-pl"]
SOCIAL_FRONT = [  # positions 1-26: main hosts of 20 sites, six of them twice
    "www.facebook.com", "twitter.com", "www.twitter.com", "www.myspace.com", "myspace.com",
    "www.linkedin.com", "linkedin.com", "www.youtube.com", "www.tumblr.com", "tumblr.com",
    "www.reddit.com", "reddit.com", "www.quora.com", "foursquare.com", "www.flickr.com",
    "plus.google.com", "www.instagram.com", "instagram.com", "www.pinterest.com",
    "vimeo.com", "www.livejournal.com", "www.okcupid.com", "nextdoor.com",
    "www.stumbleupon.com", "digg.com", "www.bebo.com",
]
SOCIAL_NETWORK = (  # its own hosts, in the order the list walks them
    ["facebook.com", "m.facebook.com", "mobile.facebook.com", "touch.facebook.com",
     "apps.facebook.com", "api.facebook.com", "graph.facebook.com", "login.facebook.com",
     "secure.facebook.com", "ssl.facebook.com", "upload.facebook.com", "static.facebook.com",
     "s-static.facebook.com", "connect.facebook.com", "developers.facebook.com",
     "blog.facebook.com", "badge.facebook.com", "pixel.facebook.com", "chat.facebook.com",
     "beta.facebook.com", "register.facebook.com", "iphone.facebook.com", "x.facebook.com",
     "zero.facebook.com", "free.facebook.com", "d.facebook.com", "l.facebook.com",
     "lm.facebook.com", "h.facebook.com", "b.facebook.com", "mbasic.facebook.com",
     "business.facebook.com", "about.facebook.com", "newsroom.facebook.com",
     "investor.facebook.com", "research.facebook.com", "code.facebook.com",
     "an.facebook.com", "edge-chat.facebook.com", "star.facebook.com",
     "star-mini.facebook.com", "web.facebook.com", "api-read.facebook.com",
     "api-video.facebook.com", "graph-video.facebook.com", "vupload.facebook.com",
     "vupload-edge.facebook.com", "bigzipfiles.facebook.com", "error.facebook.com",
     "pages.facebook.com", "events.facebook.com", "groups.facebook.com",
     "photos.facebook.com", "video.facebook.com", "videos.facebook.com",
     "notes.facebook.com", "places.facebook.com", "deals.facebook.com",
     "static.ak.facebook.com", "b.static.ak.facebook.com", "s-static.ak.facebook.com",
     "api.ak.facebook.com", "apps.ak.facebook.com", "profile.ak.facebook.com",
     "photos-a.ak.facebook.com", "vthumb.ak.facebook.com", "static.ak.connect.facebook.com",
     "www.connect.facebook.com", "www.login.facebook.com", "apps.beta.facebook.com",
     "0-act.channel.facebook.com", "1-act.channel.facebook.com", "2-act.channel.facebook.com"]
    + [f"{loc}.facebook.com" for loc in _LOCALES]
    + [f"{cc}.facebook.com" for cc in ["de", "fr", "es", "it", "pt", "nl", "pl", "tr", "ru",
                                       "ja", "ko", "zh", "ar", "he", "sv", "da", "fi", "nb",
                                       "cs", "hu", "ro", "el", "id", "ms", "th", "vi", "hi"]]
    + ["facebook.de", "www.facebook.de", "facebook.fr", "www.facebook.fr", "facebook.net",
       "www.facebook.net", "connect.facebook.net", "static.facebook.net", "fb.me",
       "www.fb.me", "fbcdn.net", "www.fbcdn.net"]
    + [f"photos-{c}.ak.fbcdn.net" for c in "abcdefgh"]
    + [f"sphotos-{c}.ak.fbcdn.net" for c in "abcdefgh"]
    + ["profile.ak.fbcdn.net", "static.ak.fbcdn.net", "s-static.ak.fbcdn.net",
       "b.static.ak.fbcdn.net", "creative.ak.fbcdn.net", "external.ak.fbcdn.net",
       "s-external.ak.fbcdn.net", "vthumb.ak.fbcdn.net", "static.xx.fbcdn.net",
       "scontent.xx.fbcdn.net", "external.xx.fbcdn.net", "video.xx.fbcdn.net",
       "b.static.ak.facebook.net", "app.facebook.com", "help.facebook.com",
       "www.beta.facebook.com", "css.ak.facebook.com", "js.ak.facebook.com",
       "ads.ak.facebook.com", "platform.ak.fbcdn.net", "channel.facebook.com",
       "messenger.facebook.com", "attachments.facebook.com", "m.beta.facebook.com",
       "ads.facebook.com", "lookaside.facebook.com", "external.facebook.com"]
    + [f"{cc}.facebook.com" for cc in ["bg", "hr", "sk", "sl", "sr", "uk", "et", "lt", "lv",
                                       "ca", "cy", "af", "sq", "tl", "sw", "ta", "te", "bn",
                                       "fa", "ur", "ka", "hy", "az", "mk", "eu", "gl", "ga"]]
)
