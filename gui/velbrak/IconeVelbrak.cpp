/*
 * Paints the program's icon, a database cylinder with an arrow going down into a tray, in 64 by 64
 * drawing units scaled to the side asked for, and gathers renderings at several sizes into one
 * QIcon.
 */
#include "gui/velbrak/IconeVelbrak.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace velbrak::janela {

QImage DesenharIconeVelbrak(int lado) {
  QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The double divisor keeps the fraction: a side of 16 gives 0.25, where an integer division
  // would give 0 and an empty picture.
  p.scale(lado / 64.0, lado / 64.0);  // the SVG's 64 by 64 units

  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#1f4e79"));
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);

  const QPen contorno(QColor("#9fb4c9"), 1.2);
  // The database: a cylinder with two bands.
  QPainterPath corpo;
  corpo.moveTo(12, 16);
  corpo.lineTo(12, 40);
  corpo.arcTo(QRectF(12, 35, 28, 10), 180, 180);
  corpo.lineTo(40, 16);
  corpo.closeSubpath();
  p.setPen(contorno);
  p.setBrush(QColor("#e8eef5"));
  p.drawPath(corpo);
  p.setBrush(Qt::NoBrush);
  // drawArc counts in sixteenths of a degree, unlike arcTo above, which takes whole degrees. Half
  // a turn from the left end runs along the bottom.
  p.drawArc(QRectF(12, 19, 28, 10), 180 * 16, 180 * 16);
  p.drawArc(QRectF(12, 27, 28, 10), 180 * 16, 180 * 16);
  p.setBrush(QColor("#ffffff"));
  p.drawEllipse(QRectF(12, 11, 28, 10));

  // The arrow down into the tray.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#f2b134"));
  p.drawRect(QRectF(43, 16, 6, 20));
  p.drawPolygon(QPolygonF({QPointF(37, 35), QPointF(55, 35), QPointF(46, 46)}));
  QPen bandeja(QColor("#f2b134"), 3);
  bandeja.setJoinStyle(Qt::RoundJoin);
  p.setPen(bandeja);
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(10, 48), QPointF(10, 55), QPointF(54, 55), QPointF(54, 48)}));
  return img;
}

QIcon IconeVelbrak() {
  QIcon icone;
  for (int lado : {16, 24, 32, 48, 64, 128, 256})
    icone.addPixmap(QPixmap::fromImage(DesenharIconeVelbrak(lado)));
  return icone;
}

}  // namespace velbrak::janela
